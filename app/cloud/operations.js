// `Cloud` with every data operation of the page gathered on it, under the names screens call. Each
// table family lives in its own module beside the request client; start-up imports this one.
import { Cloud, SBConfig } from './cloud.js';
import * as bank from './bank.js';
import * as personal from './personal.js';
import * as results from './results.js';
import * as catalog from './catalog.js';
import * as classes from './classes.js';
import * as presence from './presence.js';
import { readByIds } from './by-ids.js';
import * as examBadges from './exam-badges.js';
import * as exportsData from './exports.js';
import * as gradebook from './gradebook.js';
import * as assignments from './assignments.js';
import * as battles from './battles.js';
import { attemptVerdicts } from './attempt-rules.js';
import * as materials from './materials.js';
import * as automation from './automation.js';
import * as profile from './profile.js';
import * as reports from './reports.js';
import * as notifications from './notifications.js';
import * as school from './school.js';

const { me, QUESTION_COLUMNS, ...bankOps } = bank;
const { MISSING_EXAM_TEXT, ...resultOps } = results;
const { PAGE_ROWS, readPages, ...exportOps } = exportsData;
const { RESULTS_CAP, RESULT_COLUMNS, ...gradebookOps } = gradebook;
const { NOT_PENDING_TEXT, ...assignmentOps } = assignments;
const { CLASS_MEMO, inviteEmails, ...classOps } = classes;
const { isMissingProcedure, ...profileOps } = profile;
const { NOT_FOUND_TEXT, ...reportOps } = reports;
const { RECENT_DAYS, RECENT_RESULTS_CAP, RECENT_JOINS_CAP, DASHBOARD_RESULTS_CAP, STUDENT_ROWS_CAP, BATTLE_RESULTS_CAP, MISSED_BATTLE_DAYS, studentClassNames, ...notificationOps } = notifications;
const { INVALID_EMAIL_TEXT, NO_RECIPIENT_TEXT, inviteErrorText, ...schoolOps } = school;
const { ROOM_CODE_ALPHABET, ROOM_CODE_LENGTH, newRoomCode, normalizeRoomCode, battleSnapshot, ...battleOps } = battles;

Object.assign(Cloud, bankOps, personal, resultOps, catalog, classOps, examBadges, exportOps, gradebookOps, assignmentOps, battleOps, presence, materials, automation, profileOps, reportOps, notificationOps, schoolOps, { readByIds, attemptVerdicts });

export { Cloud, SBConfig };
