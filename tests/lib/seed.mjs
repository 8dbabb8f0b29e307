// Records put straight into the page's store, for browser tests that start from an existing exam.

/**
 * Stores an exam of n questions (the right key of question i is "ABCD"[i % 4]); answers its id.
 * `owner` marks the exam (none when null); `questionOwner` marks its questions too.
 */
export function seedExam(page, { title, duration = 0, n = 3, owner = 'student', questionOwner = null }) {
  return page.evaluate(async ({ title, duration, n, owner, questionOwner }) => {
    const ids = [];
    for (let i = 0; i < n; i++) {
      const id = window.uid();
      ids.push(id);
      const q = {
        id, stem: `${title} — câu ${i + 1}`, choices: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: `${key}${i + 1}` })),
        correct: 'ABCD'[i % 4], chapter: 'Chương 1', difficulty: 'Thông hiểu', createdAt: Date.now(),
      };
      if (questionOwner) q.owner = questionOwner;
      await window.DB.put('questions', q);
    }
    const exam = { id: window.uid(), title, duration, questionIds: ids, createdAt: Date.now() };
    if (owner) exam.owner = owner;
    await window.DB.put('exams', exam);
    return exam.id;
  }, { title, duration, n, owner, questionOwner });
}
