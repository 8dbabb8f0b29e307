// Flashcards: the questions a student has met, as cards to flip and to turn into a test.
export default {
  feature: 'flashcards',
  windows: ['FlashcardModule'],
  load: () => import('./flashcard.js'),
  routes: [
    {
      route: 'student/flashcard', page: 's-flashcard', workspace: 'student',
      sidebar: { section: 'study', label: 'Flashcard', icon: 'cards', order: 40 },
      map: { group: 'practice', icon: 'cards', name: 'Flashcard', desc: 'Lật thẻ hỏi – đáp để ghi nhớ kiến thức theo từng chương.', order: 40 },
      keywords: 'flashcard the ghi nho hoc thuoc lat the',
    },
  ],
  pages: [
    { id: 's-flashcard', title: 'Flashcard', sub: 'Lật thẻ ôn tập theo bộ đề được giao và bài đã làm.', empty: { icon: 'cards', title: 'Chưa có thẻ ôn tập nào', text: 'Thẻ được tạo từ các câu hỏi em đã gặp.' } },
  ],
  events: {
    // New bank questions: the deck is drawn again. The profile's reset of personal data sends
    // `reset: true`: the seen marks go too. Before the screen's first use there is no deck, and the
    // stored marks are the profile's to remove.
    'questions:bulkAdded': (d, shell) => {
      if (shell.waits('FlashcardModule')) return;
      const flash = shell.mod('FlashcardModule');
      if (!flash) return;
      if (d && d.reset === true) flash.resetPersonal();
      else flash.deck = [];
      shell.render('FlashcardModule');
    },
  },
};
