// The Gemini generateContent client: the one request routine every generation goes through. It walks a
// fixed list of models, skips missing and overloaded ones, asks for JSON without model "thinking", and
// repairs JSON that was cut off. The key travels in the x-goog-api-key header, never in an address,
// and no request address is ever logged.
import { geminiKey } from './keys.js';
import { BUILD } from '../foundation/build-config.js';
import { Log } from '../foundation/log.js';
import { bytesToBase64 } from '../foundation/base64.js';

const MODELS = ['gemini-2.5-flash', 'gemini-2.0-flash', 'gemini-flash-latest', 'gemini-2.5-flash-lite'];
const GROUNDED_MODEL = 'gemini-2.5-flash';

const OVERLOAD = /high demand|overloaded|unavailable|rate.?limit|quota|spikes in demand|try again later/i;
const BUSY = /high demand|overloaded|unavailable|spikes in demand|try again later/i;
const LIMITED = /rate.?limit|quota/i;
const MISSING = /not found|not supported/i;

/** Icon placeholders (rendered as icons by the page; texts that show them escape everything else first). */
const ICON_CLOCK = '<span data-icon="clock"></span>';
const ICON_CROSS = '<span data-icon="xCircle"></span>';

export const Gemini = {
  MODELS,

  getKey() {
    return geminiKey();
  },

  _endpoint(model) {
    const host = String(BUILD.geminiHost || 'https://generativelanguage.googleapis.com').replace(/\/+$/, '');
    return `${host}/v1beta/models/${encodeURIComponent(model)}:generateContent`;
  },

  /**
   * POST one request; the answer as { ok, status, body } where body is the parsed JSON (or null).
   * An AbortSignal, when given, cancels the request.
   */
  async _post(model, body, key, signal) {
    const res = await globalThis.fetch(this._endpoint(model), {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-goog-api-key': key },
      body: JSON.stringify(body),
      signal,
    });
    let json = null;
    let parseError = null;
    try {
      json = await res.json();
    } catch (e) {
      parseError = e;
    }
    // An error status with an unreadable body is still an HTTP error ("HTTP 503"), so an overloaded
    // gateway answering in HTML moves on to the next model like any other overload.
    if (parseError && res.ok) throw parseError;
    return { ok: res.ok, status: res.status, body: json || {} };
  },

  /**
   * Parsed JSON from the first model that answers; see the module comment for the rules.
   * opts: temperature, maxOutputTokens, signal (an AbortSignal: cancelling stops the model walk).
   */
  async _call(parts, opts = {}) {
    const key = this.getKey();
    if (!key) throw new Error('Chưa có Gemini API key. Vào Giáo viên → API Keys để nhập.');
    Log.info('gemini', `Bắt đầu gọi · thử ${MODELS.length} model · ${parts.length} part(s)`, { models: MODELS });
    const generationConfig = {
      responseMimeType: 'application/json',
      temperature: opts.temperature ?? 0.7,
      maxOutputTokens: opts.maxOutputTokens ?? 16384,
    };
    let lastError = null;

    for (const model of MODELS) {
      let thinking = /2\.5|thinking/.test(model);
      let outcome;
      for (;;) {
        Log.info('gemini', `→ Gọi model: ${model}`);
        const config = thinking ? { ...generationConfig, thinkingConfig: { thinkingBudget: 0 } } : generationConfig;
        const started = Date.now();
        let res;
        try {
          res = await this._post(model, { contents: [{ parts }], generationConfig: config }, key, opts.signal);
        } catch (e) {
          if (opts.signal?.aborted) throw e;
          outcome = { stop: e };
          break;
        }
        const ms = Date.now() - started;
        if (res.ok) {
          outcome = { res, ms };
          break;
        }
        const message = res.body.error?.message || `HTTP ${res.status}`;
        const apiStatus = res.body.error?.status;
        Log.warn('gemini', `✗ ${model} thất bại sau ${ms}ms: ${message}`, { status: res.status, apiStatus });
        lastError = new Error(`[${model}] ${message}`);
        if (apiStatus === 'NOT_FOUND' || MISSING.test(message)) {
          outcome = { skip: true };
        } else if (res.status === 503 || res.status === 429 || OVERLOAD.test(message)) {
          Log.warn('gemini', `Model ${model} quá tải / rate-limit → thử model tiếp theo`);
          outcome = { skip: true };
        } else if (thinking && /thinking|thoughtsTokenCount/i.test(message)) {
          Log.warn('gemini', 'Model không hỗ trợ thinkingConfig → retry không có nó');
          thinking = false;
          continue;
        } else {
          outcome = { stop: lastError };
        }
        break;
      }

      if (outcome.skip) continue;
      if (outcome.stop) {
        const err = outcome.stop;
        if (MISSING.test(err.message)) continue;
        Log.error('gemini', 'Lỗi nghiêm trọng — dừng', { message: err.message });
        throw err;
      }
      return this._readAnswer(model, outcome.res.body, outcome.ms);
    }

    Log.error('gemini', 'Tất cả model đều fail', { last: lastError && lastError.message });
    const last = lastError ? lastError.message : '';
    if (BUSY.test(last)) throw new Error(`${ICON_CLOCK} Tất cả các model Gemini đang quá tải. Vui lòng thử lại sau vài phút.`);
    if (LIMITED.test(last)) throw new Error(`${ICON_CROSS} Đã chạm giới hạn request của Gemini. Vui lòng đợi ít phút rồi thử lại.`);
    throw lastError || new Error('Không có model Gemini nào hoạt động');
  },

  /** The JSON object of a successful answer, repairing a cut-off text when it can. */
  _readAnswer(model, data, ms) {
    const usage = data.usageMetadata || {};
    const candidate = data.candidates?.[0];
    const finish = candidate?.finishReason;
    const out = usage.candidatesTokenCount ?? '?';
    const think = usage.thoughtsTokenCount ?? 0;
    Log.ok('gemini', `✓ ${model} OK sau ${ms}ms · in:${usage.promptTokenCount ?? '?'} out:${out} think:${think} · finish=${finish}`, usage);
    const text = candidate?.content?.parts?.[0]?.text ?? '';
    try {
      const obj = JSON.parse(text);
      Log.ok('gemini', `Đã parse JSON: ${countQuestions(obj)} câu hỏi`);
      return obj;
    } catch (e) {
      Log.warn('gemini', `JSON parse fail (${e.message}) — thử repair...`, { len: text.length, tail: text.slice(-200) });
      try {
        const obj = JSON.parse(this._repairJson(text));
        Log.ok('gemini', `✓ Repair thành công: ${countQuestions(obj)} câu`);
        return obj;
      } catch (e2) {
        Log.error('gemini', `Repair vẫn fail: ${e2.message}`);
      }
    }
    if (finish === 'MAX_TOKENS') {
      throw new Error(`Gemini cắt cụt JSON do hết token budget (${out} output + ${think} thinking). Thử giảm số câu, hoặc dùng model khác.`);
    }
    throw new Error(`Gemini trả về JSON không hợp lệ. Tail: ${text.slice(-150)}`);
  },

  /**
   * Closes a JSON text that was cut off: an open string, then every open "[" before every open "{".
   * One forward pass without look-ahead; a cut inside a nested object stays unparsable.
   */
  _repairJson(input) {
    let text = String(input).trim();
    let inString = false;
    for (let i = 0; i < text.length; i++) {
      const ch = text[i];
      if (ch === '\\') i++;
      else if (ch === '"') inString = !inString;
    }
    if (inString) text += '"';
    let braces = 0;
    let brackets = 0;
    inString = false;
    for (let i = 0; i < text.length; i++) {
      const ch = text[i];
      if (inString) {
        if (ch === '\\') i++;
        else if (ch === '"') inString = false;
      } else if (ch === '"') inString = true;
      else if (ch === '{') braces++;
      else if (ch === '}') braces--;
      else if (ch === '[') brackets++;
      else if (ch === ']') brackets--;
    }
    text = text.replace(/,\s*$/, '');
    return text + ']'.repeat(Math.max(0, brackets)) + '}'.repeat(Math.max(0, braces));
  },

  /**
   * Web-grounded generation (tools such as [{ googleSearch: {} }]) on the primary model. Any failure
   * falls back to the plain call; the answer is the JSON object found between the outermost braces.
   */
  async _callWithTools(parts, tools, opts = {}) {
    const key = this.getKey();
    if (!key) throw new Error('Chưa có Gemini API key.');
    const started = Date.now();
    try {
      const body = { contents: [{ parts }], tools, generationConfig: { temperature: 0.7, maxOutputTokens: 16384 } };
      const res = await this._post(GROUNDED_MODEL, body, key, opts.signal);
      if (!res.ok) {
        Log.warn('gemini-tools', `Grounding fail: ${res.body.error?.message || `HTTP ${res.status}`} — fallback sang plain call`);
      } else {
        const answerParts = res.body.candidates?.[0]?.content?.parts || [];
        const text = answerParts.find((p) => typeof p.text === 'string')?.text || '';
        Log.ok('gemini-tools', `OK sau ${Date.now() - started}ms (grounded)`);
        return parseOutermostObject(text);
      }
    } catch (e) {
      if (opts.signal?.aborted) throw e;
      Log.warn('gemini-tools', `Lỗi: ${e.message} — fallback`);
    }
    return this._call(parts, { signal: opts.signal });
  },

  /** Standard Base64 (with padding) of bytes, for inline_data parts. */
  _toBase64(bytes) {
    return bytesToBase64(bytes);
  },
};

/** The JSON object between the first "{" and the last "}" of a text wrapped in prose. */
function parseOutermostObject(text) {
  const from = text.indexOf('{');
  const to = text.lastIndexOf('}');
  try {
    if (from >= 0 && to > from) return JSON.parse(text.slice(from, to + 1));
  } catch {
    // reported below
  }
  throw new Error('Grounded response không có JSON hợp lệ');
}

function countQuestions(obj) {
  return Array.isArray(obj?.questions) ? obj.questions.length : 0;
}
