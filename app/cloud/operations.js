// `Cloud` with every data operation of the page gathered on it, under the names screens call. Each
// table family lives in its own module beside the request client; start-up imports this one.
import { Cloud, SBConfig } from './cloud.js';
import * as bank from './bank.js';
import * as personal from './personal.js';
import * as results from './results.js';
import * as catalog from './catalog.js';
import * as invites from './invites.js';
import { readByIds } from './by-ids.js';
import { attemptVerdicts } from './attempt-rules.js';

const { me, QUESTION_COLUMNS, ...bankOps } = bank;
const { MISSING_EXAM_TEXT, ...resultOps } = results;

Object.assign(Cloud, bankOps, personal, resultOps, catalog, invites, { readByIds, attemptVerdicts });

export { Cloud, SBConfig };
