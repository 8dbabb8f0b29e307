// The student's notifications (page s-notifications, "Thông báo"): announcements, new and cancelled
// assignments, extensions, teachers' notes, class decisions, battle rooms and their outcomes, all read
// from the database. The read time is kept per user; the badge `s-notif-badge` shows what is newer,
// and the student's realtime channel raises it and the sidebar counters as events arrive.
import { Log } from '../../foundation/log.js';
import { Prefs } from '../../foundation/prefs.js';
import { html } from '../../foundation/html.js';
import { errorText } from '../../foundation/errors.js';
import { fmtDate, toast } from '../../foundation/ui.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { mod, run } from '../../foundation/modules.js';
import { Nav } from '../../shell/nav.js';
import { isShown } from '../../shell/page-watch.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';
import { Realtime } from '../../cloud/realtime.js';
import { badgeUpdater, showBadge, bumpUnlessShown, iconView } from '../notifications/badge.js';
import { MAX_VISIBLE, unreadCount, headLine, newestFirst } from '../notifications/notify-rules.js';
import {
  broadcastItem, assignmentItem, cancelledItem, extensionItem, feedbackItem, decisionItem, battleOpenItem, battleResultItem, missedBattleItem,
} from './student-items.js';
import { onAction } from '../../foundation/actions.js';

const PAGE = 's-notifications';
const BADGE_ID = 's-notif-badge';
const READ_PREFIX = 's_notif_read_';
const BROADCAST_LIMIT = 30;

const userId = () => mod('Auth')?.user?.id || null;
const studentCloud = () => {
  const cloud = connectedCloud();
  return cloud && mod('Auth')?.role === 'student' ? cloud : null;
};
const list = (x) => (Array.isArray(x) ? x : []);
const lower = (id) => String(id ?? '').toLowerCase();

export const StudentNotifs = {
  MAX_VISIBLE,
  _wired: null,
  _items: [],

  init() {
    const page = document.getElementById(PAGE);
    if (page) this._mount(page);
  },

  _readKey() {
    return READ_PREFIX + (userId() || 'anon');
  },

  _readT() {
    return Number(Prefs.get(this._readKey())) || 0;
  },

  _markAllRead() {
    Prefs.set(this._readKey(), String(Date.now()));
    this.updateBadge(0);
  },

  /**
   * Every item, newest first (student with the database only). Announcements that fail are skipped;
   * any other failure ends the collection with what it has.
   */
  async fetchAll() {
    const cloud = studentCloud();
    if (!cloud) return [];
    const items = [];
    try {
      items.push(...list(await cloud.getMyBroadcasts(BROADCAST_LIMIT)).map(broadcastItem));
    } catch (err) {
      Log.info('notif', 'broadcasts: ' + errorText(err));
    }
    const steps = [
      async () => list(await cloud.listAssignmentsForStudent()).map(assignmentItem),
      async () => list(await cloud.listCancelledAssignmentsForStudent()).map(cancelledItem),
      async () => list(await cloud.myExtensions()).map(extensionItem),
      async () => list(await cloud.myFeedbackNotes()).map(feedbackItem),
      async () => list(await cloud.myReviewedMemberships()).map(decisionItem).filter(Boolean),
      async () => list(await cloud.listBattlesForStudent()).filter((r) => !r.already_joined).map(battleOpenItem),
      async () => {
        const ended = list(await cloud.myBattleHistory()).filter((p) => p.submitted_at && p.battle_rooms && p.battle_rooms.status === 'ended');
        if (!ended.length) return [];
        const players = list(await cloud.submittedPlayers(ended.map((p) => p.battle_rooms.id)));
        return ended.map((p) => battleResultItem(p, players.filter((x) => lower(x.battle_id) === lower(p.battle_rooms.id))));
      },
      async () => list(await cloud.myMissedBattles()).map(missedBattleItem),
    ];
    for (const step of steps) {
      try {
        items.push(...(await step()));
      } catch (err) {
        Log.warn('notif', 'fetchAll: ' + errorText(err));
        break;
      }
    }
    return items.sort(newestFirst);
  },

  /** The badge: `forceCount` when given, else a fresh count through the serialized read. */
  updateBadge: badgeUpdater(BADGE_ID, async () => unreadCount(await StudentNotifs.fetchAll(), StudentNotifs._readT()), 'notif'),

  async render() {
    const page = document.getElementById(PAGE);
    if (!page) return;
    this._mount(page);
    const items = await this.fetchAll();
    this._items = items;
    const readT = this._readT();
    const unread = unreadCount(items, readT);
    showBadge(BADGE_ID, unread);
    const shown = items.slice(0, MAX_VISIBLE);
    setHTML(page, html`<header class="page-head notif-head"><div><h1>Thông báo</h1><p class="page-sub" data-notif="head">${headLine(items.length, unread, 'thông báo')}</p></div>
      ${unread ? html`<div class="fb-actions"><button type="button" class="btn btn-primary" data-action="read-all">Đánh dấu đã đọc tất cả</button></div>` : ''}</header>
    <div class="page-body"><div class="card">
      ${shown.length
    ? html`<ul class="notif-list">${shown.map((it, i) => html`<li class="notif-item${it.t > readT ? ' is-unread' : ''}${it.link || it.broadcast ? ' is-link' : ''}" data-type="${it.type}" data-action="open" data-index="${i}">${iconView(it.icon)}
          <div class="notif-body"><span class="notif-text">${it.title}</span><small>${it.sub || ''}</small></div><small class="muted">${fmtDate(it.t)}</small></li>`)}</ul>
        ${items.length > MAX_VISIBLE ? html`<p class="notif-more">Còn ${items.length - MAX_VISIBLE} thông báo cũ hơn — không hiển thị để giao diện gọn.</p>` : ''}`
    : html`<p class="notif-more">Chưa có thông báo. Khi giáo viên giao bài hoặc viết nhận xét, bạn sẽ thấy ở đây.</p>`}
    </div></div>`);
  },

  /** An announcement opens in full and is marked read; an item with a route goes there. */
  _open(item) {
    if (!item) return;
    if (item.broadcast) {
      run('BroadcastModule', '_showFullBroadcast', item.broadcast);
      const cloud = studentCloud();
      if (cloud) cloud.markBroadcastRead(item.broadcast.id).catch((err) => Log.warn('notif', 'markBroadcastRead: ' + errorText(err)));
    } else if (item.link) Nav.go(item.link);
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    onAction(page, (el) => {
      if (el.dataset.action === 'read-all') {
        this._markAllRead();
        this.render();
      } else if (el.dataset.action === 'open') this._open(this._items[Number(el.dataset.index)]);
    });
  },

  // ---- live events ----

  async startRealtime() {
    const cloud = studentCloud();
    const id = userId();
    if (!cloud || !id) return;
    this.updateBadge();
    await Realtime.subscribeUserNotifications(id, 'student', (type, change) => this._onEvent(type, change));
  },

  stopRealtime() {
    return Realtime.unsubscribeUserNotifications();
  },

  /** One event: the badge and "student/notifications" once each, then what the kind raises. */
  _onEvent(type, change) {
    const row = (change && change.new) || {};
    this.updateBadge();
    bumpUnlessShown('student/notifications', PAGE);
    if (type === 'class_status' || type === 'assignment' || type === 'extension') bumpUnlessShown('student/home', 's-home');
    else if (type === 'battle_open') bumpUnlessShown('student/group', 's-group');
    else if (type === 'material_assigned') {
      bumpUnlessShown('student/materials', 's-materials');
      toast('📖 Bài đọc mới: ' + (row.title || 'Bài đọc'), 'info');
      run('MaterialReader', 'refreshBadge');
    }
    if (isShown(PAGE)) this.render();
  },
};
