// The invitation dialog of a class: personal links for the e-mails typed (one per line) or one
// generic link, and the class's invitations with their state, copy and delete. Tokens and links are
// shown to the teacher only; they are never logged.
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast, confirmAsync, fmtDate } from '../../foundation/ui.js';
import { openPanel } from '../../foundation/panel.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { inviteLink } from '../../foundation/invite-link.js';
import { inviteEmails } from '../../cloud/classes.js';
import { inviteState, INVITE_LABELS } from './class-view.js';

const COPIED_MS = 1500;
const STATE_TONES = { accepted: 'green', expired: 'red', unused: 'blue' };

function dialogView(className) {
  return html`<header class="panel-head"><h2>Mời học sinh vào lớp</h2><button type="button" class="icon-btn" data-action="close" aria-label="Đóng">×</button></header>
    <div class="panel-body cl-invite">
      <p><b>Lớp: ${className}</b></p>
      <p class="muted">Tạo link mời cá nhân cho từng học sinh. Mỗi link chỉ dùng được 1 lần và hết hạn sau 30 ngày.</p>
      <p class="muted">Bạn có thể gửi link qua Zalo / Email / Google Drive.</p>
      <label class="cl-label" for="cl-invite-emails">Email học sinh (mỗi dòng 1 email — tuỳ chọn):</label>
      <textarea id="cl-invite-emails" class="input cl-emails" rows="4" data-field="emails"></textarea>
      <p class="muted"><small>Nếu để trống → tạo 1 link generic (bất kỳ ai có link đều join được).</small></p>
      <button type="button" class="btn btn-primary" data-action="create">Tạo link mời</button>
      <div class="cl-invite-result" data-invite="result"></div>
      <h3>Lời mời đã tạo</h3>
      <div data-invite="list"></div>
    </div>`;
}

function createdView(rows) {
  return html`<p><b>Đã tạo ${rows.length} link mời. Copy và gửi cho học sinh:</b></p>
    ${rows.map((r) => {
      const link = inviteLink(r.token);
      return html`<div class="cl-link-row"><span>${r.email || 'Link công khai'}</span>
        <input class="input" readonly value="${link}" aria-label="Link mời">
        <button type="button" class="btn btn-ghost btn-sm" data-action="copy-new" data-link="${link}">Copy</button></div>`;
    })}`;
}

function listView(rows, now = Date.now()) {
  if (!rows.length) return html`<p class="muted">Chưa có lời mời nào.</p>`;
  return html`<table class="study-table cl-invites">
    <thead><tr><th>Đối tượng</th><th>Trạng thái</th><th>Tạo lúc</th><th>Hành động</th></tr></thead>
    <tbody>${rows.map((r) => {
      const state = inviteState(r, now);
      return html`<tr data-invite-row="${r.id}"><td>${r.email || 'Link công khai'}</td>
        <td><span class="badge tone-${STATE_TONES[state]}">${INVITE_LABELS[state]}</span></td>
        <td>${fmtDate(r.created_at)}</td>
        <td class="row-actions">${r.status === 'pending' && html`<button type="button" class="btn btn-ghost btn-sm" data-action="copy-old" data-link="${inviteLink(r.token)}">Copy</button>
          <button type="button" class="btn btn-danger btn-sm" data-action="delete" data-id="${r.id}">Xoá</button>`}</td></tr>`;
    })}</tbody></table>`;
}

async function copy(text) {
  await navigator.clipboard.writeText(text);
}

export const InviteMgr = {
  _open: null,

  /** Opens the dialog for the class (any open one is closed first). */
  open(classId, className) {
    if (this._open) this._open.close();
    const panel = openPanel(dialogView(className), {
      className: 'cl-panel cl-invite-panel',
      onAction: (action, el) => this._act(panel, classId, action, el),
    });
    this._open = panel;
    this._loadList(panel, classId);
    return panel;
  },

  async _loadList(panel, classId) {
    const box = panel.el.querySelector('[data-invite="list"]');
    setHTML(box, html`<p class="muted">Đang tải...</p>`);
    try {
      setHTML(box, listView(await mod('Cloud').listInvites(classId)));
    } catch (err) {
      setHTML(box, html`<p class="score-bad">Lỗi tải: ${errorText(err)}</p>`);
    }
  },

  async _act(panel, classId, action, el) {
    if (action === 'create') {
      const area = panel.el.querySelector('[data-field="emails"]');
      const result = panel.el.querySelector('[data-invite="result"]');
      setHTML(result, html`<p class="muted">Đang tạo link mời...</p>`);
      el.disabled = true;
      try {
        const rows = await mod('Cloud').createInvites(classId, inviteEmails(area.value));
        setHTML(result, createdView(rows));
        area.value = '';
        await this._loadList(panel, classId);
      } catch (err) {
        setHTML(result, html`<p class="score-bad">Lỗi: ${errorText(err)}</p>`);
      } finally {
        el.disabled = false;
      }
    } else if (action === 'copy-new') {
      try {
        await copy(el.dataset.link);
        el.textContent = 'Đã copy';
        setTimeout(() => { el.textContent = 'Copy'; }, COPIED_MS);
      } catch {
        toast('Không copy được, vui lòng copy thủ công', 'warn');
      }
    } else if (action === 'copy-old') {
      try {
        await copy(el.dataset.link);
        toast('✓ Đã copy link', 'success');
      } catch {
        toast('Không copy được, vui lòng copy thủ công', 'warn');
      }
    } else if (action === 'delete') {
      if (!(await confirmAsync('Xoá lời mời', 'Xoá lời mời này?', { okText: 'Xoá', danger: true }))) return;
      try {
        await mod('Cloud').deleteInvite(el.dataset.id);
        await this._loadList(panel, classId);
      } catch (err) {
        toast('Lỗi: ' + errorText(err), 'danger');
      }
    }
  },
};
