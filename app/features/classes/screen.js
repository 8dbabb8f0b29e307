// The teacher's classes: subjects, classes and join codes, join requests, members and invitations.
export default {
  feature: 'classes',
  windows: ['ClassMgr', 'InviteMgr'],
  load: () => import('./classes.js'),
  startup: 'init-skip',
  routes: [
    {
      route: 'teacher/class', page: 't-class', workspace: 'teacher',
      sidebar: { section: 'classes', label: 'Quản lý lớp', icon: 'school', order: 10, subList: 'class-list-dynamic' },
      map: { group: 'classes', icon: 'school', name: 'Quản lý lớp', desc: 'Tạo lớp, gửi mã tham gia cho học sinh và duyệt yêu cầu vào lớp.', order: 10 },
      keywords: 'quan ly lop hoc sinh ma lop duyet vao lop class',
    },
  ],
  pages: [
    { id: 't-class', title: 'Quản lý lớp', sub: 'Lớp học, mã tham gia, học sinh và yêu cầu vào lớp.', empty: { icon: 'school', title: 'Chưa có lớp nào', text: 'Tạo lớp và gửi mã tham gia cho học sinh.' } },
  ],
  events: {
    'class:approval': (d, shell) => shell.run('ClassMgr', 'renderSidebar'),
  },
};
