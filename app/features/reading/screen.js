// The student's readings: list, viewer with its minimum reading time, read marks and the unread badge.
export default {
  feature: 'reading',
  windows: ['MaterialReader'],
  load: () => import('./reader.js'),
  routes: [
    {
      route: 'student/materials', page: 's-materials', workspace: 'student',
      sidebar: { section: 'study', label: 'Bài đọc', icon: 'bookOpen', order: 10, count: 's-mat-badge' },
      map: { group: 'practice', icon: 'bookOpen', name: 'Bài đọc', desc: 'Đọc tài liệu thầy cô giao trước giờ học và đánh dấu đã đọc xong.', order: 10 },
      keywords: 'bai doc tai lieu doc truoc reading',
      enter: ({ run }) => {
        run('MaterialReader', 'render');
        run('MaterialReader', 'refreshBadge');
      },
    },
  ],
  pages: [
    { id: 's-materials', title: 'Bài đọc', sub: 'Tài liệu giáo viên giao cho em đọc.', empty: { icon: 'bookOpen', title: 'Chưa có bài đọc nào', text: 'Bài đọc được giao sẽ hiện tại đây kèm hạn đọc.' } },
  ],
};
