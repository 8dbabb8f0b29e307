// Teachers' documents: upload, list and the AI maker's start.
export default {
  feature: 'upload',
  windows: ['UploadModule'],
  load: () => import('./upload.js'),
  startup: 'init',
  routes: [
    {
      route: 'teacher/upload', page: 't-upload', workspace: 'teacher',
      sidebar: { section: 'content', label: 'Upload tài liệu', icon: 'upload', order: 20 },
      map: { group: 'content', icon: 'upload', name: 'Upload tài liệu', desc: 'Tải file DOCX/MD/TXT lên hệ thống để tái sử dụng.', order: 20 },
      keywords: 'upload tai lieu tailieu',
    },
  ],
  pages: [
    { id: 't-upload', title: 'Upload tài liệu', sub: 'Tải lên giáo án, đề cương hoặc bài giảng để AI tạo câu hỏi trắc nghiệm.', empty: { icon: 'upload', title: 'Chưa có tài liệu nào', text: 'Hỗ trợ .docx, .txt và .md, tối đa 1 MB mỗi file.' } },
  ],
  events: {
    'files:added': 'render',
    'files:updated': 'render',
    'files:removed': 'render',
    'questions:bulkAdded': 'render',
  },
};
