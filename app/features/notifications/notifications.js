// The teacher's notifications (page t-notifications, "Thông báo"): the class's submissions and joins of
// the last 7 days from the database, and local items the program pushes (kept in the preferences
// store). An unread counter reaches the badge `notif-badge`; the teacher's realtime channel raises it
// and the sidebar counters as events arrive (badge.js: a burst of events costs a few reads).
import { Log } from '../../foundation/log.js';
import { Prefs } from '../../foundation/prefs.js';
import { html } from '../../foundation/html.js';
import { errorText } from '../../foundation/errors.js';
import { fmtDate, confirmAsync } from '../../foundation/ui.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { mod, run } from '../../foundation/modules.js';
import { isShown } from '../../shell/page-watch.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';
import { Realtime } from '../../cloud/realtime.js';
import { badgeUpdater, showBadge, bumpUnlessShown, iconView } from './badge.js';
import { MAX_VISIBLE, unreadCount, mendLocal, pushLocal, teacherCloudItems, headLine, newestFirst } from './notify-rules.js';
import { onAction } from '../../foundation/actions.js';

const PAGE = 't-notifications';
const BADGE_ID = 'notif-badge';
const LOCAL_KEY = 'voxamel_notif';
const READ_KEY = 'voxamel_notif_read';
const lower = (id) => String(id ?? '').toLowerCase();

const teacherCloud = () => {
  const cloud = connectedCloud();
  const role = mod('Auth')?.role;
  return cloud && role === 'teacher' ? cloud : null;
};

export const NotificationsModule = {
  _wired: null,

  init() {
    const page = document.getElementById(PAGE);
    if (page) this._mount(page);
  },

  // ---- local items ----

  _local() {
    const { items, changed } = mendLocal(Prefs.getJSON(LOCAL_KEY, []));
    if (changed) Prefs.setJSON(LOCAL_KEY, items);
    return items;
  },

  _readT() {
    return Number(Prefs.get(READ_KEY)) || 0;
  },

  /** A local item at the top (text, sub, icon); re-renders an open page and updates the badge. */
  push(text, sub, icon) {
    Prefs.setJSON(LOCAL_KEY, pushLocal(this._local(), { text, sub, icon }));
    if (isShown(PAGE)) this.render();
    else this.updateBadge();
  },

  // ---- reads ----

  /** The database's items of the last 7 days (teacher with the database only); a failure gives none. */
  async fetchCloud() {
    const cloud = teacherCloud();
    if (!cloud) return [];
    try {
      const [results, joins] = await Promise.all([cloud.recentResultsForTeacher(), cloud.recentJoinsForTeacher()]);
      return teacherCloudItems(results, joins);
    } catch (err) {
      Log.warn('notif', 'fetchCloud: ' + errorText(err));
      return [];
    }
  },

  /** The database's and the local items, newest first. */
  async getAllItems() {
    const cloud = await this.fetchCloud();
    return [...cloud, ...this._local()].sort(newestFirst);
  },

  unreadCount(items) {
    return unreadCount(items, this._readT());
  },

  markAllRead() {
    Prefs.set(READ_KEY, String(Date.now()));
    this.updateBadge(0);
  },

  async clearAll() {
    if (!(await confirmAsync('Xác nhận', 'Xoá thông báo local? (Sự kiện cloud sẽ tự cập nhật qua Realtime)', { okText: 'Xoá', danger: true }))) return;
    Prefs.setJSON(LOCAL_KEY, []);
    await this.render();
  },

  /** The badge: `forceCount` when given, else a fresh count through the serialized read. */
  updateBadge: badgeUpdater(BADGE_ID, async () => NotificationsModule.unreadCount(await NotificationsModule.getAllItems()), 'notif'),

  // ---- the page ----

  async render() {
    const page = document.getElementById(PAGE);
    if (!page) return;
    this._mount(page);
    const items = await this.getAllItems();
    const readT = this._readT();
    const unread = unreadCount(items, readT);
    showBadge(BADGE_ID, unread);
    const shown = items.slice(0, MAX_VISIBLE);
    setHTML(page, html`<header class="page-head notif-head"><div><h1>Thông báo</h1><p class="page-sub" data-notif="head">${headLine(items.length, unread)}</p></div>
      <div class="fb-actions">${unread ? html`<button type="button" class="btn btn-primary" data-action="read-all">Đánh dấu đã đọc tất cả</button>` : ''}
      <button type="button" class="btn btn-ghost" data-action="clear">Xoá local</button></div></header>
    <div class="page-body"><div class="card">
      ${shown.length
    ? html`<ul class="notif-list">${shown.map((it) => html`<li class="notif-item${Number(it.t) > readT ? ' is-unread' : ''}" data-type="${it.type}">${iconView(it.icon)}
          <div class="notif-body"><span class="notif-text">${it.text}</span><small>${it.sub || ''}</small></div><small class="muted">${fmtDate(it.t)}</small></li>`)}</ul>
        ${items.length > MAX_VISIBLE ? html`<p class="notif-more">Còn ${items.length - MAX_VISIBLE} sự kiện cũ hơn — không hiển thị.</p>` : ''}`
    : html`<p class="notif-more">Chưa có sự kiện. Khi học sinh nộp bài, tham gia lớp... sẽ hiển thị ở đây.</p>`}
    </div></div>`);
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    onAction(page, (el) => {
      if (el.dataset.action === 'read-all') {
        this.markAllRead();
        this.render();
      } else if (el.dataset.action === 'clear') this.clearAll();
    });
  },

  // ---- live events ----

  /** The badge now, then the teacher's channel (teacher with the database only). */
  async startRealtime() {
    const cloud = teacherCloud();
    const user = mod('Auth')?.user;
    if (!cloud || !user) return;
    this.updateBadge();
    await Realtime.subscribeUserNotifications(user.id, 'teacher', (type, change) => this._onEvent(type, change));
  },

  stopRealtime() {
    return Realtime.unsubscribeUserNotifications();
  },

  /** Whether an exam is the teacher's own (the list is read again once for an unknown id). */
  async _ownExam(examId) {
    const cloud = connectedCloud();
    if (!cloud || !examId) return false;
    const id = lower(examId);
    if ((await cloud.myExamIdsList()).some((x) => lower(x) === id)) return true;
    cloud.memoInvalidate('myExamIds:');
    return (await cloud.myExamIdsList()).some((x) => lower(x) === id);
  },

  /** One event of the channel: the badge and "teacher/notifications" once each, then its own effects. */
  async _onEvent(type, change) {
    const row = (change && change.new) || {};
    if (type === 'submission' && !(await this._ownExam(row.exam_id))) return;
    this.updateBadge();
    bumpUnlessShown('teacher/notifications', PAGE);
    if (type === 'class_join') {
      bumpUnlessShown('teacher/class', 't-class');
      run('ClassMgr', 'renderSidebar');
    } else if (type === 'submission') {
      bumpUnlessShown('teacher/results', 't-results');
      if (isShown('t-dashboard')) run('DashboardModule', 'render');
    } else if (type === 'retake_request') {
      bumpUnlessShown('teacher/assign', 't-assign');
      if (isShown('t-assign')) run('AssignMgr', 'reloadRequests');
    } else if (type === 'material_read') {
      if (isShown('t-materials')) run('MaterialMgr', 'render');
    }
    if (isShown(PAGE)) this.render();
  },
};
