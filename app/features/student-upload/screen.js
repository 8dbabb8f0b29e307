// A student's own documents: upload, practise from their questions, or have the AI write some.
export default {
  feature: 'student-upload',
  windows: ['StudentUploadModule'],
  load: () => import('./student-upload.js'),
  routes: [
    {
      route: 'student/upload', page: 's-upload', workspace: 'student',
      sidebar: { section: 'study', label: 'Upload tài liệu', icon: 'upload', order: 20 },
      map: { group: 'practice', icon: 'upload', name: 'Upload tài liệu', desc: 'Tải tài liệu của em lên để AI tạo câu hỏi luyện tập riêng.', order: 20 },
      keywords: 'upload tai lieu tailieu tu hoc tao cau hoi ai',
    },
  ],
  pages: [
    { id: 's-upload', title: 'Upload tài liệu của tôi', sub: 'Tài liệu riêng của em: luyện tập từ câu hỏi có sẵn hoặc nhờ AI tạo câu hỏi.' },
  ],
  events: {
    'files:added': 'render',
    'files:updated': 'render',
    'files:removed': 'render',
    'questions:bulkRemoved': 'render',
  },
};
