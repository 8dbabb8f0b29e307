// The AI settings page (t-api): entering, testing and removing the Gemini key, what the key's local
// protection does and does not do, and the wiping of this machine's local data. The stored key is
// never put back into a field; only its first and last four characters are shown.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { AI } from '../../ai/ai.js';
import { html, icon, raw, escWithIcons } from '../../foundation/html.js';
import { toast, uiConfirm, openExternal } from '../../foundation/ui.js';
import { geminiErrorText } from '../../ai/gemini-errors.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { openOverlay } from '../../foundation/overlay.js';

/** Google AI Studio's page for creating API keys, opened by the guide button. */
export const AI_STUDIO_KEYS_URL = 'https://aistudio.google.com/app/apikey';
/** The fixed prefix of Gemini API keys. */
export const KEY_PREFIX = 'AIza';
const RELOAD_DELAY_MS = 600;
const SAVED_FLASH_MS = 1500;

/** The documented shape of a Gemini (Google Cloud) API key: "AIza" and 35 letters, digits, "-" or "_". */
export const KEY_SHAPE = /^AIza[0-9A-Za-z_-]{35}$/;
const KEY_LENGTH = 39;

/** Why a typed key cannot be a Gemini key, or '' when it has the shape of one. */
export function keyProblem(key) {
  const k = String(key ?? '');
  if (KEY_SHAPE.test(k)) return '';
  if (!k.startsWith(KEY_PREFIX)) return `Key không đúng dạng: key Gemini bắt đầu bằng ${KEY_PREFIX}. Hãy sao chép đúng key từ Google AI Studio.`;
  if (k.length !== KEY_LENGTH) return `Key không đúng dạng: key Gemini dài ${KEY_LENGTH} ký tự, key vừa nhập dài ${k.length} ký tự. Hãy sao chép lại đầy đủ.`;
  return 'Key không đúng dạng: key Gemini chỉ gồm chữ cái không dấu, chữ số, "-" và "_".';
}

/** The saved key as the panel shows it: its own first four characters, twelve bullets, its last four. */
export function maskedKey(key) {
  const k = String(key || '');
  return k.slice(0, 4) + '•'.repeat(12) + k.slice(-4);
}

const timeNow = () => new Date().toLocaleTimeString('vi-VN', { hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false });

export const SettingsModule = {
  _root: null,
  _wired: null, // the element whose listeners are installed
  _tab: 'key',
  _status: null, // { kind, markup } kept across the rebuild after a save

  /** Builds the whole page; run at start-up, on every visit and after the key changes. */
  init() {
    const root = document.getElementById('t-api');
    if (!root) return;
    this._root = root;
    if (this._wired !== root) {
      this._wired = root;
      root.addEventListener('click', (e) => this._onClick(e));
      root.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' && e.target.id === 'api-key-input') {
          e.preventDefault();
          this.save();
        }
      });
    }
    const has = AI.hasKey();
    const key = AI.key();
    const status = this._status;
    this._status = null;
    setHTML(root, html`
      <header class="page-head"><div>
        <h1>${icon('key', 22)} Cấu hình API</h1>
        <p class="page-sub">Quản lý API Key sử dụng cho các tính năng AI của Voxamel.</p>
      </div></header>
      <div class="page-body">
        <div class="api-tabs" role="tablist">
          <button type="button" role="tab" class="api-tab${this._tab === 'key' ? ' active' : ''}" aria-selected="${this._tab === 'key'}" data-action="tab" data-tab="key">${icon('key', 16)} API Key</button>
          <button type="button" role="tab" class="api-tab${this._tab === 'security' ? ' active' : ''}" aria-selected="${this._tab === 'security'}" data-action="tab" data-tab="security">${icon('shield', 16)} Bảo mật API Key</button>
        </div>
        <div class="api-pane${this._tab === 'key' ? '' : ' hidden'}" data-pane="key">${this._keyCard(has, key)}</div>
        <div class="api-pane${this._tab === 'security' ? '' : ' hidden'}" data-pane="security">${this._securityTab()}</div>
      </div>`);
    if (status) this._showStatus(status.kind, status.markup);
  },

  render() {
    this.init();
  },

  _keyCard(has, key) {
    return html`
      <section class="card api-card">
        <h2 class="card-title">${icon('sparkles', 18)} Gemini API Key</h2>
        <div class="api-note">
          <p>Các tác vụ AI của Voxamel dùng Google Gemini: phân tích tài liệu, soạn câu hỏi, viết nhận xét.</p>
          <p>Hạn mức miễn phí của Google đủ cho việc dạy học thông thường.</p>
          <p>Key được lưu trên thiết bị này ở dạng mã hoá và không bao giờ được đồng bộ lên hệ thống nào khác. Lớp mã hoá này chỉ che key khỏi những ai tò mò xem dữ liệu trình duyệt, không phải két sắt.
            <a href="#" data-action="tab" data-tab="security">→ Xem chi tiết bảo mật</a></p>
        </div>
        <div class="api-guide">
          <h3>Hướng dẫn lấy key (2 phút):</h3>
          <ol>
            <li>Mở Google AI Studio và đăng nhập bằng tài khoản Google.</li>
            <li>Bấm <b>Get API key</b>, rồi <b>Create API key in new project</b>.</li>
            <li>Sao chép key (bắt đầu bằng <code>${KEY_PREFIX}</code>), dán vào ô bên dưới rồi bấm Lưu.</li>
          </ol>
          <button type="button" class="btn btn-ghost btn-sm" data-action="studio">${icon('arrowRight', 14)} Mở Google AI Studio</button>
        </div>
        ${has
          ? html`<div class="api-saved">
              <div class="api-saved-info">${icon('lock', 16)} <b>Key đã được lưu (mã hoá)</b> <code class="api-mask">${maskedKey(key)}</code></div>
              <button type="button" class="btn btn-ghost btn-sm api-del" data-action="remove">${icon('trash', 14)} Xoá key</button>
            </div>
            <label class="api-field"><span class="sr-only">Key mới</span>
              <input id="api-key-input" class="input" type="password" autocomplete="off" spellcheck="false" placeholder="Nhập key MỚI để thay thế (để trống nếu không đổi)"></label>
            <p class="api-hint">Vì lý do bảo mật, key đã lưu không hiển thị. Để đổi: dán key mới rồi bấm Lưu.</p>`
          : html`<label class="api-field"><span class="sr-only">Gemini API Key</span>
              <input id="api-key-input" class="input" type="password" autocomplete="off" spellcheck="false" placeholder="${KEY_PREFIX}... (dán key của bạn vào đây)"></label>`}
        <div class="api-actions">
          <button type="button" class="btn btn-primary" data-action="save">${icon('save', 16)} <span class="api-save-label">Lưu API Keys</span></button>
          <button type="button" class="btn btn-ghost" data-action="test">${icon('activity', 16)} <span class="api-test-label">Test Gemini ngay</span></button>
          <span class="api-gap"></span>
          <button type="button" class="btn btn-ghost api-wipe" data-action="wipe">${icon('trash', 16)} Xoá dữ liệu cục bộ...</button>
        </div>
        <div class="api-status hidden" role="status" aria-live="polite"></div>
      </section>`;
  },

  _securityTab() {
    const risky = [
      ['Máy tính nhiễm phần mềm độc hại (virus, keylogger, phần mềm đánh cắp dữ liệu)', 'Cao'],
      ['Cài tiện ích trình duyệt từ nguồn không đáng tin cậy', 'Cao'],
      ['Chia sẻ màn hình (họp trực tuyến, quay video) khi đang mở trang API Key', 'Trung bình'],
      ['Dùng chung máy tính hoặc hồ sơ trình duyệt với người khác', 'Trung bình'],
      ['Để máy không khoá khi rời khỏi chỗ ngồi', 'Trung bình'],
    ];
    const safe = [
      ['Sự cố bảo mật ở máy chủ Voxamel', 'Key không được lưu trên máy chủ, chỉ nằm trên thiết bị của bạn.'],
      ['Truyền qua mạng công cộng (Wi-Fi quán cà phê, trường học)', 'Kết nối tới Google được mã hoá (HTTPS); key đi trong phần đầu yêu cầu, không nằm trong địa chỉ.'],
      ['Người dùng khác của Voxamel', 'Dữ liệu của mỗi người dùng tách biệt; key không bao giờ rời thiết bị của bạn, trừ khi gửi tới Google.'],
      ['Rò rỉ dữ liệu từ hệ thống của Voxamel', 'Key chỉ tồn tại trên thiết bị của bạn, hệ thống không có bản sao nào.'],
    ];
    return html`
      <div class="alert alert-info api-banner">${icon('shield', 20)}<div>
        <b>Key được bảo vệ trên thiết bị của bạn.</b>
        <p>Key được lưu và mã hoá ngay trên thiết bị, không bao giờ được đồng bộ ra ngoài. Trong kho dữ liệu của trình duyệt chỉ thấy một chuỗi <code>enc:v1:…</code> thay vì key thật.</p>
        <p><b>Lưu ý thật lòng:</b> lớp mã hoá này là để che mắt, không phải két sắt. Chìa để giải mã nằm ngay trong ứng dụng trên máy, nên phần mềm chạy trên máy bạn hoặc người dùng chung máy vẫn có thể lấy được key. Vì vậy hãy giữ an toàn cho chính thiết bị.</p>
      </div></div>
      <section class="card">
        <h2 class="card-title">${icon('alert', 18)} Các trường hợp KEY CÓ THỂ BỊ LỘ (từ chính thiết bị của bạn)</h2>
        <table class="api-table"><thead><tr><th>#</th><th>Tình huống</th><th>Mức độ</th></tr></thead>
          <tbody>${risky.map(([what, level], i) => html`<tr><td>${i + 1}</td><td>${what}</td><td><span class="api-level ${level === 'Cao' ? 'is-high' : 'is-mid'}">${level}</span></td></tr>`)}</tbody></table>
      </section>
      <section class="card">
        <h2 class="card-title">${icon('checkCircle', 18)} Các trường hợp AN TOÀN (không bao giờ lộ qua các kênh này)</h2>
        <table class="api-table"><thead><tr><th>#</th><th>Tình huống</th><th>Vì sao an toàn</th></tr></thead>
          <tbody>${safe.map(([what, why], i) => html`<tr><td>${i + 1}</td><td>${what}</td><td>${why}</td></tr>`)}</tbody></table>
      </section>
      <section class="card api-advice">
        <h2 class="card-title">${icon('info', 18)} Khuyến nghị</h2>
        <ul>
          <li>Giữ an toàn cơ bản cho thiết bị: cập nhật hệ điều hành, dùng phần mềm diệt virus, khoá máy khi rời đi, chỉ cài tiện ích trình duyệt đáng tin cậy.</li>
          <li>Làm theo hướng dẫn bảo mật API key của Google: không dán key vào tài liệu, tin nhắn hay mã nguồn chia sẻ công khai.</li>
          <li>Nếu nghi key đã bị lộ: vào Google AI Studio xoá key cũ, tạo key mới rồi dán vào trang này.</li>
        </ul>
      </section>`;
  },

  _onClick(e) {
    const el = e.target.closest && e.target.closest('[data-action]');
    if (!el || !this._root.contains(el)) return;
    if (el.tagName === 'A') e.preventDefault();
    switch (el.dataset.action) {
      case 'tab':
        this._setTab(el.dataset.tab);
        break;
      case 'studio':
        openExternal(AI_STUDIO_KEYS_URL);
        break;
      case 'save':
        this.save();
        break;
      case 'test':
        this.test();
        break;
      case 'remove':
        this.remove();
        break;
      case 'wipe':
        this.openWipe();
        break;
      default:
    }
  },

  _setTab(tab) {
    this._tab = tab === 'security' ? 'security' : 'key';
    for (const t of this._root.querySelectorAll('.api-tab')) {
      const on = t.dataset.tab === this._tab;
      t.classList.toggle('active', on);
      t.setAttribute('aria-selected', String(on));
    }
    for (const p of this._root.querySelectorAll('.api-pane')) p.classList.toggle('hidden', p.dataset.pane !== this._tab);
  },

  _showStatus(kind, markup) {
    const box = this._root && this._root.querySelector('.api-status');
    if (!box) return;
    box.className = `api-status alert alert-${kind}`;
    setHTML(box, markup);
  },

  _field() {
    return this._root.querySelector('#api-key-input');
  },

  /** Refuses a typed key that cannot be a Gemini key: the field is marked and nothing is stored. */
  _refuseKey(value) {
    const problem = value ? keyProblem(value) : '';
    const field = this._field();
    if (field) {
      field.classList.toggle('is-invalid', !!problem);
      if (problem) field.setAttribute('aria-invalid', 'true');
      else field.removeAttribute('aria-invalid');
    }
    if (!problem) return false;
    this._showStatus('danger', html`${icon('xCircle', 16)} ${problem}`);
    field?.focus();
    return true;
  },

  async save() {
    const value = (this._field()?.value || '').trim();
    if (!value && AI.hasKey()) {
      this._showStatus('info', html`ℹ️ Không có thay đổi. Key cũ vẫn được giữ.`);
      return;
    }
    if (this._refuseKey(value)) return;
    await AI.setKey(value);
    const status = value
      ? html`${icon('checkCircle', 16)} Đã lưu API Key MỚI (mã hoá tại thiết bị) lúc ${timeNow()}`
      : html`<span class="api-red">Đã xoá API Key (chưa nhập gì)</span>`;
    this._showStatus('success', status);
    const btn = this._root.querySelector('[data-action="save"]');
    if (btn) {
      btn.classList.add('is-saved');
      btn.querySelector('.api-save-label').textContent = 'Đã lưu';
    }
    toast('✓ Đã lưu API Key', 'success');
    Bus.emit('keys:changed', { providers: value ? ['gemini'] : [] });
    await new Promise((r) => setTimeout(r, SAVED_FLASH_MS));
    if (btn && btn.isConnected) {
      btn.classList.remove('is-saved');
      btn.querySelector('.api-save-label').textContent = 'Lưu';
    }
    this._status = { kind: 'success', markup: status };
    this.init();
  },

  async remove() {
    if (!(await uiConfirm('Xoá API Key đã lưu? Bạn sẽ phải nhập lại key để dùng AI.', { title: 'Xác nhận', danger: true, okText: 'Xoá' }))) return;
    await AI.setKey('');
    toast('🗑️ Đã xoá API Key', 'info');
    Bus.emit('keys:changed', { providers: [] });
    this.init();
  },

  /** Tests the saved key, or a typed one after storing it; failures never clear the stored key. */
  async test() {
    const value = (this._field()?.value || '').trim();
    if (this._refuseKey(value)) return;
    if (value) {
      await AI.setKey(value);
      Bus.emit('keys:changed', { providers: ['gemini'] });
    } else if (!AI.hasKey()) {
      toast('Nhập key trước đã', 'danger');
      return;
    }
    const btn = this._root.querySelector('[data-action="test"]');
    const label = btn && btn.querySelector('.api-test-label');
    if (btn) btn.disabled = true;
    if (label) label.textContent = 'Đang test...';
    this._showStatus('info', html`<span class="aiqm-spin" aria-hidden="true"></span> Đang gửi yêu cầu thử tới Gemini...`);
    const started = Date.now();
    try {
      const answer = await AI.test();
      const ms = Date.now() - started;
      const model = (answer && typeof answer.model === 'string' && answer.model) || 'gemini-2.5-flash';
      const message = (answer && typeof answer.message === 'string' && answer.message) || 'Sẵn sàng';
      this._showStatus('success', html`<div>${icon('checkCircle', 16)} <b>Gemini hoạt động OK</b> · phản hồi sau ${ms}ms</div>
        <div class="api-sub">Model: ${model} · ${message}</div>`);
      toast('✓ Gemini OK', 'success');
    } catch (err) {
      const message = (err && err.message) || String(err);
      Log.warn('settings', 'Test Gemini thất bại: ' + message);
      // The service's English refusals are explained in Vietnamese (the original stays in the log).
      // Escaped; only the client's own icon placeholders come back as icons.
      this._showStatus('danger', html`${icon('xCircle', 16)} Gemini lỗi: ${raw(escWithIcons(geminiErrorText(message)))}`);
    } finally {
      if (btn) btn.disabled = false;
      if (label) label.textContent = 'Test Gemini ngay';
    }
  },

  // ---- wiping local data ----

  async openWipe() {
    const counts = {};
    for (const store of DB.STORES) {
      try {
        counts[store] = await DB.count(store);
      } catch {
        counts[store] = 0;
      }
    }
    const dialog = openOverlay({
      className: 'dlg-backdrop api-wipe-backdrop',
      returnFocus: false,
      markup: html`
      <div class="dlg dlg-form is-danger api-wipe-dlg" role="dialog" aria-modal="true" aria-labelledby="api-wipe-title">
        <div class="dlg-main">
          <h2 class="dlg-title" id="api-wipe-title">Xoá dữ liệu cục bộ</h2>
          <div class="alert alert-danger api-wipe-warn">${icon('alert', 16)} Vui lòng kiểm tra kỹ trước khi xác nhận. Thao tác này không thể hoàn tác.</div>
          <div class="api-wipe-cols">
            <div><h3>Sẽ bị xoá khỏi thiết bị:</h3><ul>
              <li>Tài liệu đã upload: <b>${counts.files} file</b></li>
              <li>Câu hỏi trên máy: <b>${counts.questions} câu</b></li>
              <li>Đề thi trên máy: <b>${counts.exams} đề</b></li>
              <li>Lượt làm bài trên máy: <b>${counts.results} lượt</b></li>
              <li>Gemini API Key: <b>${AI.hasKey() ? 'Đã lưu' : '(chưa có)'}</b></li>
            </ul></div>
            <div><h3>Sẽ được giữ lại:</h3><ul>
              <li>Lớp học và danh sách học sinh</li>
              <li>Bài đã giao và hạn nộp</li>
              <li>Điểm và bài làm của học sinh</li>
              <li>Phiên đăng nhập (không bị đăng xuất)</li>
              <li>Bản sao câu hỏi và đề thi trên đám mây</li>
            </ul></div>
          </div>
          <p class="api-hint">Phần lớn câu hỏi và đề thi sẽ được tải lại từ đám mây khi cần. Tài liệu đã upload và API Key thì phải cung cấp lại.</p>
          <label class="api-wipe-confirm"><input type="checkbox" data-wipe="ack"> Tôi đã đọc kỹ và xác nhận xoá những mục được liệt kê ở trên.</label>
        </div>
        <div class="dlg-actions">
          <button type="button" class="btn btn-ghost" data-wipe="cancel">Huỷ</button>
          <button type="button" class="btn btn-danger" data-wipe="go" disabled>Xoá ngay</button>
        </div>
      </div>`,
    });
    const overlay = dialog.el;
    const close = dialog.close;
    const go = overlay.querySelector('[data-wipe="go"]');
    overlay.addEventListener('change', (e) => {
      if (e.target.dataset.wipe === 'ack') go.disabled = !e.target.checked;
    });
    overlay.addEventListener('click', async (e) => {
      const b = e.target.closest('[data-wipe]');
      if (b && b.dataset.wipe === 'cancel') close();
      else if (b && b.dataset.wipe === 'go' && !go.disabled) {
        go.disabled = true;
        await this.wipe();
        close();
        toast('✓ Đã xoá dữ liệu cục bộ', 'success');
        setTimeout(() => this._reload(), RELOAD_DELAY_MS);
      }
    });
    return overlay;
  },

  /** Empties every store, forgets the key and announces it. */
  async wipe() {
    await DB.reset();
    AI.clear();
    Log.ok('settings', 'Đã xoá dữ liệu cục bộ');
    Bus.emit('data:reset');
  },

  _reload() {
    location.reload();
  },
};
