// A new personal practice exam made of given questions (a retake from the history, the weakness
// coach's wrong questions, flashcards, a student's own document), stored here and in the cloud, then
// started at once in the quiz runner.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { errorText } from '../../foundation/errors.js';
import { toast } from '../../foundation/ui.js';
import { makeExam, practiceDuration, OWNER } from '../../foundation/records.js';
import { Nav } from '../../shell/nav.js';
import { cloudOn } from '../../cloud/student-link.js';
import { QuizModule } from './quiz.js';

/**
 * Creates the exam (`title`, question `ids` in order), announces it with `toastText` and starts it.
 * `duration` in whole minutes (0: untimed); without it, the practice default for its length.
 */
export async function startPractice({ ids, title, tag, toastText, duration }) {
  const exam = makeExam({ title, questionIds: ids, owner: OWNER.STUDENT });
  exam.duration = duration === undefined ? practiceDuration(exam.questionIds.length) : Math.max(0, Math.round(Number(duration) || 0));
  await DB.put('exams', exam);
  const cloud = cloudOn();
  if (cloud) {
    // Awaited: the server accepts the attempt's result only once the exam's cloud copy exists.
    try {
      await cloud.personalExamCreate(exam);
    } catch (err) {
      Log.warn('cloud', `personalExamCreate (${tag}): ` + errorText(err));
    }
  }
  Bus.emit('exams:added', { id: exam.id });
  toast(toastText, 'success');
  Nav._markEntry('student/quiz');
  await QuizModule.start(exam.id);
  return exam;
}

