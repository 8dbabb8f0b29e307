// The settings page's markup, pure functions of its state: the refusal for non-developers, the
// frame (search, group tabs with unsaved counts, the totals), the rows of the open group or of a
// search, and the bar of unsaved changes.
import { html, icon } from '../../foundation/html.js';
import { fmtDate } from '../../foundation/ui.js';
import { GROUPS, SETTINGS, defaultText } from './registry.js';

/** The refusal under the page's own title. */
export function refusalView(title) {
  return html`<header class="page-head"><div><h1>${title}</h1></div></header><div class="page-body"><div class="empty-state"><span class="empty-icon" data-icon="lock" data-icon-size="28" aria-hidden="true"></span>
    <h2>Truy cập bị từ chối</h2><p>Trang này chỉ dành cho DEV / system admin.</p></div></div>`;
}

/** The settings a search shows: key, label or hint containing the lower-cased text. */
export function matching(search) {
  const t = search.trim().toLowerCase();
  return SETTINGS.filter((s) => [s.key, s.label, s.hint || ''].some((x) => x.toLowerCase().includes(t)));
}

/**
 * state: { values, meta, drafts (key → text), group, search }. `current(key)` answers the text in force.
 */
export function frameView(state) {
  const stored = Object.keys(state.values).length;
  return html`<header class="page-head"><div>
      <h1>${icon('wrench', 22)} Cài đặt hệ thống <span class="badge badge-dev">DEV</span></h1>
      <p class="page-sub">Mọi limit / quota / feature flag của Voxamel. Thay đổi áp dụng toàn hệ thống ngay sau khi lưu.</p>
    </div></header>
    <div class="page-body as-grid">
      <aside class="as-side card">
        <input class="input as-search" type="search" data-role="search" placeholder="Tìm setting…" aria-label="Tìm setting" value="${state.search}">
        <nav class="as-tabs" data-role="tabs">${tabsView(state)}</nav>
        <p class="as-count">${SETTINGS.length} settings · ${stored} đã tuỳ chỉnh</p>
      </aside>
      <section class="as-main card" data-role="rows">${rowsView(state)}</section>
    </div>
    <div class="as-savebar hidden" data-role="savebar"></div>`;
}

export function tabsView(state) {
  return GROUPS.map((g) => {
    const unsaved = SETTINGS.filter((s) => s.group === g.key && Object.hasOwn(state.drafts, s.key)).length;
    return html`<button type="button" class="as-tab${g.key === state.group && !state.search.trim() ? ' is-active' : ''}" data-action="group" data-group="${g.key}">
      <span>${g.label}</span>${unsaved ? html`<span class="badge as-unsaved-count">${unsaved}</span>` : ''}</button>`;
  });
}

export function rowsView(state) {
  const search = state.search.trim();
  if (search) {
    const found = matching(search);
    if (!found.length) return html`<p class="as-empty">Không có setting nào khớp <q>${search}</q></p>`;
    return html`<p class="as-found">Tìm thấy <b>${found.length}</b> setting khớp <q>${search}</q></p>${found.map((s) => rowView(s, state))}`;
  }
  const group = GROUPS.find((g) => g.key === state.group) || GROUPS[0];
  return html`<header class="as-group-head"><h2>${group.label}</h2><p>${group.desc}</p></header>
    ${SETTINGS.filter((s) => s.group === group.key).map((s) => rowView(s, state))}`;
}

/** The badges of a row: unsaved, customised or unlimited, else "mặc định". */
export function badgesView(def, state) {
  const stored = Object.hasOwn(state.values, def.key);
  const text = stored ? state.values[def.key] : defaultText(def);
  const customised = stored && text !== defaultText(def);
  const unlimited = def.type === 'int' && text === '';
  const out = [];
  if (Object.hasOwn(state.drafts, def.key)) out.push(html`<span class="badge as-b-unsaved">CHƯA LƯU</span>`);
  if (customised) out.push(html`<span class="badge as-b-custom">ĐÃ TUỲ CHỈNH</span>`);
  if (unlimited) out.push(html`<span class="badge as-b-unlimited">VÔ HẠN</span>`);
  if (!customised && !unlimited) out.push(html`<span class="as-b-default">mặc định</span>`);
  return out;
}

function controlView(def, value) {
  const key = def.key;
  switch (def.type) {
    case 'bool':
      return html`<label class="as-switch"><input type="checkbox" data-key="${key}" ${value === 'true' ? 'checked' : ''}><span class="as-switch-track" aria-hidden="true"></span></label>`;
    case 'int': {
      const unlimited = value === '';
      return html`<div class="as-int">
        <input class="input" type="number" step="1" min="${def.min}" max="${def.max}" data-key="${key}" value="${value}" ${unlimited ? 'disabled' : ''} aria-label="${def.label}">
        <span class="as-range">${def.min}–${def.max}</span>
        ${def.unlimited ? html`<label class="as-unl" title="Để trống = không giới hạn"><input type="checkbox" data-unlimited="${key}" ${unlimited ? 'checked' : ''}> ∞ Vô hạn</label>` : ''}
      </div>`;
    }
    case 'csv':
      return html`<textarea class="input" rows="2" data-key="${key}" aria-label="${def.label}">${value}</textarea>`;
    default:
      return html`<input class="input" type="text" data-key="${key}" value="${value}" aria-label="${def.label}">`;
  }
}

export function rowView(def, state) {
  const stored = Object.hasOwn(state.values, def.key);
  const current = stored ? state.values[def.key] : defaultText(def);
  const value = Object.hasOwn(state.drafts, def.key) ? state.drafts[def.key] : current;
  const meta = state.meta[def.key];
  const customised = stored && current !== defaultText(def);
  return html`<div class="as-row" data-row="${def.key}">
    <div class="as-row-text">
      <div class="as-label"><b>${def.label}</b> <span data-role="badges">${badgesView(def, state)}</span></div>
      ${def.hint ? html`<p class="as-hint">${def.hint}</p>` : ''}
      <p class="as-meta"><code>${def.key}</code> · mặc định: ${defaultText(def) === '' ? '(trống)' : defaultText(def)}${
        meta && meta.updated_by_name ? html` · sửa lần cuối: ${meta.updated_by_name} (${fmtDate(meta.updated_at)})` : ''}</p>
    </div>
    <div class="as-control">${controlView(def, value)}
      ${customised ? html`<button type="button" class="btn btn-ghost btn-sm" data-action="reset" data-reset="${def.key}" title="Reset về mặc định">${icon('refresh', 14)} Reset</button>` : ''}
    </div>
  </div>`;
}

export function saveBarView(count, saving) {
  return html`<span><b>${count}</b> thay đổi chưa lưu</span>
    <button type="button" class="btn btn-ghost" data-action="discard" ${saving ? 'disabled' : ''}>Huỷ</button>
    <button type="button" class="btn btn-primary" data-action="save" ${saving ? 'disabled' : ''}>${saving ? 'Đang lưu...' : 'Lưu tất cả'}</button>`;
}
