// The status strip in the top bar: counts of the user's own data by role and the log button.
import { DB } from '../foundation/db.js';
import { Bus } from '../foundation/bus.js';
import { mod } from '../foundation/lookup.js';
import { Log } from '../foundation/log.js';
import { Prefs } from '../foundation/prefs.js';
import { storedKeyNames } from '../ai/keys.js';
import { setHTML } from '../foundation/markup-dom.js';
import { raw } from '../foundation/html.js';

const COLLAPSED_KEY = 'voxamel_status_collapsed';
const EXAM_COUNT_TTL = 60_000;

function cell(iconName, value, tip, extraClass = '') {
  return `<span class="status-cell${extraClass}" title="${tip}"><span data-icon="${iconName}" data-icon-size="14" aria-hidden="true"></span><b>${value}</b></span>`;
}

const storedKeyCount = () => storedKeyNames().length;

export const StatusWidget = {
  el: null,
  _seq: 0,
  _examCache: null, // { t, n }

  init() {
    if (this.el) return;
    const el = document.createElement('div');
    el.id = 'status-strip';
    el.className = 'status-strip';
    el.addEventListener('click', (e) => {
      const b = e.target.closest('[data-status]');
      if (!b) return;
      if (b.dataset.status === 'log') Log.toggle();
      else if (b.dataset.status === 'collapse') this.setCollapsed(true);
      else if (b.dataset.status === 'expand') this.setCollapsed(false);
    });
    const right = document.querySelector('.topbar .topbar-right');
    if (right) {
      const name = right.querySelector('#user-name');
      if (name && name.parentNode === right) right.insertBefore(el, name);
      else right.insertBefore(el, right.firstChild);
    } else {
      el.classList.add('is-floating');
      document.body.appendChild(el);
    }
    this.el = el;
    this.refresh();
  },

  isCollapsed() {
    return Prefs.get(COLLAPSED_KEY) === '1';
  },

  setCollapsed(on) {
    Prefs.set(COLLAPSED_KEY, on ? '1' : '0');
    this.refresh();
  },

  async _examCount(localCount) {
    const cloud = mod('Cloud');
    if (!cloud || !cloud.enabled()) return localCount;
    if (this._examCache && Date.now() - this._examCache.t < EXAM_COUNT_TTL) return this._examCache.n;
    try {
      const list = await cloud.myExams();
      const n = Array.isArray(list) ? list.length : localCount;
      this._examCache = { t: Date.now(), n };
      return n;
    } catch {
      return localCount;
    }
  },

  async refresh() {
    if (!this.el) return;
    const seq = ++this._seq;
    const logBtn = '<button type="button" class="status-btn" data-status="log" title="Mở nhật ký hệ thống"><span data-icon="activity" data-icon-size="14" aria-hidden="true"></span><span class="status-btn-label">Log</span></button>';
    if (this.isCollapsed()) {
      this.el.classList.add('is-collapsed');
      setHTML(this.el, raw(
        '<button type="button" class="status-btn" data-status="expand" title="Mở rộng"><span data-icon="chevronRight" data-icon-size="14" aria-hidden="true"></span></button>' +
        '<span class="status-word">Trạng thái</span>' + logBtn));
      return;
    }
    // Counts only, from the stores' owner index: the strip never reads the records themselves.
    const counts = {};
    try {
      for (const s of DB.STORES) {
        const [all, student, battle] = await Promise.all([DB.count(s), DB.count(s, 'student'), DB.count(s, 'battle')]);
        counts[s] = { all, student, battle, mine: all - student - battle };
      }
    } catch {
      for (const s of DB.STORES) counts[s] = { all: 0, student: 0, battle: 0, mine: 0 };
    }
    const role = mod('Auth')?.role || null;
    let cells;
    if (role === 'student') {
      cells =
        cell('file', counts.files.student, 'Tài liệu cá nhân đã upload') +
        cell('listChecks', counts.questions.student, 'Câu hỏi luyện tập cá nhân') +
        cell('checkCircle', counts.results.student + counts.results.battle, 'Lượt làm bài');
    } else if (role) {
      const exams = await this._examCount(counts.exams.mine);
      const keys = storedKeyCount();
      cells =
        cell('file', counts.files.mine, 'Tài liệu đã upload') +
        cell('listChecks', counts.questions.mine, 'Câu hỏi trong ngân hàng') +
        cell('fileText', exams, 'Đề đã tạo') +
        cell('key', keys + '/4', 'API keys đã lưu', keys > 0 ? ' is-good' : ' is-muted');
    } else {
      cells =
        cell('file', counts.files.all, 'Tài liệu đã upload') +
        cell('listChecks', counts.questions.all, 'Câu hỏi trong ngân hàng');
    }
    if (seq !== this._seq || !this.el) return; // a newer refresh is under way
    this.el.classList.remove('is-collapsed');
    setHTML(this.el, raw(cells + logBtn +
      '<button type="button" class="status-btn" data-status="collapse" title="Thu gọn"><span data-icon="x" data-icon-size="12" aria-hidden="true"></span></button>'));
  },
};

// The counts follow the data.
Bus.onDataChange(() => StatusWidget.refresh());
