// Flashcards (page s-flashcard): the questions a student has met — in assigned exams, in their own
// attempts, from their own documents — as cards to flip, each with its status from the latest attempt
// and where it comes from. The deck can be filtered, shuffled and turned into a real test. Flipping is
// review only: a "seen" mark (kept in the preferences store) remembers which answers were revealed.
// `mode`, `loaded`, `deck` and `all` are plain fields: the weakness coach sets them before it comes here.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Prefs } from '../../foundation/prefs.js';
import { errorText } from '../../foundation/errors.js';
import { toast } from '../../foundation/ui.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { coalesced } from '../../foundation/coalesce.js';
import { examTitles, OWNER } from '../../foundation/records.js';
import { mod } from '../../foundation/modules.js';
import { cloudOn, currentRole, loadAttempts, cachedQuestion } from '../../cloud/student-link.js';
import { startPractice } from '../quiz/practice.js';
import { sourcesByQuestion, attemptsByQuestion, buildCards, filterDeck, MODES } from './deck.js';
import { flashcardView } from './flashcard-view.js';
import { onAction } from '../../foundation/actions.js';

export const SEEN_KEY = 'voxamel_flash_seen';
const PAGE = 's-flashcard';
export const RETRY_DELAY_MS = 1200;
export const RETRY_LIMIT = 5;
const CARD_FIELDS = ['id', 'stem', 'choices', 'correct', 'chapter', 'difficulty', 'sourceQuote'];

/** Ids per question read (the request client's own chunk) and reads under way at once. */
const IDS_PER_READ = 100;
const PARALLEL_READS = 4;

/** Teacher questions by id, in reads of 100 ids, a few at a time; rows in the order of the reads. */
async function readInParallel(cloud, ids) {
  const chunks = [];
  for (let i = 0; i < ids.length; i += IDS_PER_READ) chunks.push(ids.slice(i, i + IDS_PER_READ));
  const out = new Array(chunks.length);
  let next = 0;
  const worker = async () => {
    while (next < chunks.length) {
      const k = next++;
      out[k] = await cloud.readQuestions(chunks[k]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(PARALLEL_READS, chunks.length) }, worker));
  return out.flat();
}

const pick = (q) => Object.fromEntries(CARD_FIELDS.map((k) => [k, q[k]]));

function readSeen() {
  const list = Prefs.getJSON(SEEN_KEY, null);
  return new Set(Array.isArray(list) ? list.filter((x) => typeof x === 'string') : []);
}

export const FlashcardModule = {
  index: 0,
  flipped: false,
  deck: [],
  all: [],
  mode: 'all',
  chapter: '',
  difficulty: '',
  loaded: false,
  seen: new Set(),
  cloudError: null,
  summary: { assignments: 0, attempts: 0, personal: 0 },
  _wired: null,
  _ready: false,
  _seq: 0,
  _retries: 0,
  _retryTimer: null,

  /** The seen marks from the preferences, and the cards' staleness on new attempts or exams. Runs on
   *  the screen's first use (its first draw or reset): before that there is no deck to keep. */
  init() {
    this.seen = readSeen();
    if (!this._ready) {
      this._ready = true;
      const stale = () => this.invalidate();
      Bus.on('results:added', stale);
      Bus.on('exams:added', stale);
    }
  },

  /** New attempts or exams: the cards are read again at the next draw. */
  invalidate() {
    this.loaded = false;
    this.deck = [];
    this.all = [];
  },

  /** The profile's reset of personal data: the seen marks and the deck go. */
  resetPersonal() {
    if (!this._ready) this.init();
    this.seen = new Set();
    this.invalidate();
  },

  _page() {
    return document.getElementById(PAGE);
  },

  _onlineExpected() {
    const config = mod('SBConfig');
    let configured = false;
    try {
      configured = !!(config && typeof config.isConfigured === 'function' && config.isConfigured());
    } catch {
      configured = false;
    }
    return configured && currentRole() === 'student';
  },

  /** Draws the screen; calls made in one go draw once, and a stale draw never overwrites a newer one. */
  render: coalesced(function draw() {
    return this._draw();
  }),

  async _draw() {
    const page = this._page();
    if (!page) return;
    if (!this._ready) this.init();
    this._mount(page);
    const seq = ++this._seq;
    const online = this._onlineExpected();
    if (this.loaded && this.cloudError && online) this.invalidate();
    if (!this.loaded) await this._load();
    if (seq !== this._seq) return;
    if (this.cloudError && online && !cloudOn()) {
      if (this._retries < RETRY_LIMIT && !this._retryTimer) {
        this._retries++;
        this._retryTimer = setTimeout(() => {
          this._retryTimer = null;
          this.render();
        }, RETRY_DELAY_MS);
      }
    } else if (cloudOn()) this._retries = 0;
    if (!this.deck.length) this._applyFilter();
    setHTML(page, flashcardView(this));
  },

  /**
   * Reads the cards (only when not loaded). The assignments, the attempts (only those newer than the
   * stored ones are fetched) and the own questions are read side by side; the assigned questions are
   * asked for as soon as the assignments are in, the questions met only in attempts after that.
   */
  async _load() {
    const personalRead = DB.all('questions').catch(() => []);
    // joined in this order, whichever read finished first: assignments, attempts, questions
    const errors = ['', '', ''];
    let candidates;
    let sources = new Map();
    let attempts = new Map();
    let assignmentCount = 0;
    let attemptCount = 0;
    const cloud = cloudOn();
    if (cloud && currentRole() === 'student') {
      let questionsFailed = null;
      const readIds = (ids) => (ids.length ? readInParallel(cloud, ids) : Promise.resolve([])).catch((err) => {
        questionsFailed ??= err;
        return [];
      });
      const assigned = (async () => {
        try {
          const list = (await cloud.listAssignmentsForStudent()) || [];
          assignmentCount = list.length;
          sources = sourcesByQuestion(list);
        } catch (err) {
          errors[0] = 'Không tải được danh sách đề: ' + errorText(err);
        }
        const personalIds = new Set((await personalRead).filter((q) => q.owner === OWNER.STUDENT).map((q) => q.id));
        return { personalIds, rows: readIds([...sources.keys()].filter((id) => !personalIds.has(id))) };
      })();
      const attempted = (async () => {
        try {
          return (await cloud.allMyResults({ newerOnly: true })) || [];
        } catch (err) {
          errors[1] = 'Không tải được lịch sử làm bài: ' + errorText(err);
          return loadAttempts().catch(() => []);
        }
      })();
      const [{ personalIds, rows: assignedRows }, results] = await Promise.all([assigned, attempted]);
      attemptCount = results.length;
      attempts = attemptsByQuestion(results);
      const extra = [...attempts.keys()].filter((id) => !sources.has(id) && !personalIds.has(id));
      const rows = [...(await assignedRows), ...(await readIds(extra))];
      if (questionsFailed) errors[2] = 'Không tải được câu hỏi: ' + errorText(questionsFailed);
      const cloudQuestions = questionsFailed ? [] : rows.map((row) => pick(cachedQuestion(row)));
      candidates = [...cloudQuestions, ...(await personalRead).filter((q) => q.owner === OWNER.STUDENT)];
    } else {
      candidates = (await personalRead).filter((q) => q.owner === OWNER.STUDENT);
      errors[0] = cloud ? `Đang ở role "${currentRole() || '—'}", không phải student.` : 'Chưa kết nối Supabase (offline mode) — chỉ thấy câu cá nhân.';
    }
    this.all = buildCards(candidates, { sources, attempts });
    this.cloudError = errors.filter(Boolean).join(' · ') || null;
    this.summary = { assignments: assignmentCount, attempts: attemptCount, personal: this.all.filter((c) => c._isPersonal).length };
    this.deck = [];
    this.loaded = true;
  },

  /** A new deck for the current mode and filters: shuffled, first card, front side. */
  _applyFilter() {
    if (!MODES.includes(this.mode)) this.mode = 'all';
    this.deck = filterDeck(this.all, { mode: this.mode, chapter: this.chapter, difficulty: this.difficulty });
    this.index = 0;
    this.flipped = false;
  },

  _redraw() {
    const page = this._page();
    if (page) setHTML(page, flashcardView(this));
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    onAction(page, (el, e) => {
      const { action } = el.dataset;
      if (action === 'reload') {
        e.preventDefault();
        this.reload();
      } else if (action === 'mode') {
        this.mode = el.dataset.mode;
        this._applyFilter();
        this._redraw();
      } else if (action === 'flip') this.flip();
      else if (action === 'prev') this.move(-1);
      else if (action === 'next') this.move(1);
      else if (action === 'shuffle') {
        this._applyFilter();
        this._redraw();
      } else if (action === 'test') this._takeTest();
    });
    page.addEventListener('change', (e) => {
      const role = e.target.dataset && e.target.dataset.role;
      if (role !== 'chapter' && role !== 'difficulty') return;
      this[role] = e.target.value;
      this._applyFilter();
      this._redraw();
    });
  },

  flip() {
    const card = this.deck[this.index];
    if (!card) return;
    this.flipped = !this.flipped;
    if (this.flipped && !this.seen.has(card.id)) {
      this.seen.add(card.id);
      Prefs.setJSON(SEEN_KEY, [...this.seen]);
    }
    this._redraw();
  },

  move(step) {
    const to = this.index + step;
    if (to < 0 || to >= this.deck.length) return;
    this.index = to;
    this.flipped = false;
    this._redraw();
  },

  /** "Thử lại" / "Tải lại": everything read again. */
  async reload() {
    this.invalidate();
    this._retries = 0;
    toast('🔄 Đang tải lại từ cloud…', 'info');
    await this.render();
    if (!this.cloudError) toast('✓ Đã tải lại', 'success');
  },

  /** The current deck as a practice exam, in deck order, started at once. */
  async _takeTest() {
    const cards = [...this.deck];
    const n = cards.length;
    if (!n) return null;
    const now = Date.now();
    for (const c of cards) {
      if (await DB.get('questions', c.id)) continue;
      await DB.put('questions', {
        ...pick(c), sourceQuote: c.sourceQuote || null, owner: c._isPersonal ? OWNER.STUDENT : OWNER.CLOUD, createdAt: now,
      });
    }
    return startPractice({ ids: cards.map((c) => c.id), title: examTitles.flashcards(n), tag: 'flashcard', toastText: `✓ Bắt đầu làm bài ${n} câu` });
  },
};
