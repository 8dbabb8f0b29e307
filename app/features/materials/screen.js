// The teacher's readings handed out to classes, and the "Giao bài đọc" dialog of the upload list.
export default {
  feature: 'materials',
  windows: ['MaterialMgr'],
  load: () => import('./materials.js'),
  routes: [
    {
      route: 'teacher/materials', page: 't-materials', workspace: 'teacher',
      sidebar: { section: 'classes', label: 'Bài đọc đã giao', icon: 'bookOpen', order: 30 },
      map: { group: 'classes', icon: 'bookOpen', name: 'Bài đọc đã giao', desc: 'Giao tài liệu đọc cho lớp và theo dõi ai đã đọc.', order: 30 },
      keywords: 'bai doc tai lieu doc giao bai doc material',
    },
  ],
  pages: [
    { id: 't-materials', title: 'Bài đọc đã giao', sub: 'Tài liệu đọc đã giao cho lớp và tình trạng đọc của học sinh.', empty: { icon: 'bookOpen', title: 'Chưa giao bài đọc nào', text: 'Giao tài liệu để học sinh đọc trước giờ học.' } },
  ],
  events: {
    'materials:added': 'render',
  },
};
