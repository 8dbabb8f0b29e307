// A new personal practice exam made of given questions (a retake from the history, the weakness
// coach's wrong questions), stored here and in the cloud, then started at once in the quiz runner.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { errorText } from '../../foundation/errors.js';
import { toast } from '../../foundation/ui.js';
import { makeExam, practiceDuration, OWNER } from '../../foundation/records.js';
import { Nav } from '../../shell/nav.js';
import { cloudOn } from '../../cloud/student-link.js';
import { QuizModule } from './quiz.js';

/** Creates the exam (`title`, question `ids` in order), announces it with `toastText` and starts it. */
export async function startPractice({ ids, title, tag, toastText }) {
  const exam = makeExam({ title, questionIds: ids, owner: OWNER.STUDENT });
  exam.duration = practiceDuration(exam.questionIds.length);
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

