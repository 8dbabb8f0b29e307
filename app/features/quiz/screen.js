// The quiz runner: the practice picker, an attempt, its review.
export default {
  feature: 'quiz',
  windows: ['QuizModule'],
  load: () => import('./quiz.js'),
  startup: 'init',
  routes: [
    {
      route: 'student/quiz', page: 's-quiz', workspace: 'student',
      sidebar: { section: 'study', label: 'Ôn tập cá nhân', icon: 'pencil', order: 30 },
      map: { group: 'practice', icon: 'pencil', name: 'Ôn tập cá nhân', desc: 'Chọn đề hoặc câu hỏi của em rồi làm bài luyện tập có chấm điểm ngay.', order: 30 },
      keywords: 'on tap luyen de lam bai thi thu quiz tu luyen',
      // The running attempt is resumed where it was; without one, the picker.
      enter: ({ run }) => run('QuizModule', 'enterPage'),
    },
  ],
  pages: [
    { id: 's-quiz', title: 'Ôn tập cá nhân', sub: 'Bộ đề ôn tập do em tự tạo · không tính điểm chính thức.', empty: { icon: 'pencil', title: 'Chưa có bộ đề ôn tập nào', text: 'Tạo đề từ tài liệu của em, từ điểm yếu hoặc từ bộ flashcard.' } },
  ],
};
