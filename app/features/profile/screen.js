// The personal page of teachers and students: profile, usage, security, clean-up, account deletion.
export default {
  feature: 'profile',
  windows: ['ProfileModule'],
  load: () => import('./profile.js'),
  routes: [
    {
      route: 'teacher/profile', page: 't-profile', workspace: 'teacher',
      sidebar: { section: 'account', label: 'Thông tin cá nhân', icon: 'user', order: 10 },
      map: { group: 'settings', icon: 'user', name: 'Thông tin cá nhân', desc: 'Sửa họ tên, trường và quản lý tài khoản của bạn.', order: 10 },
      keywords: 'thong tin ca nhan ho so tai khoan profile',
      enter: ({ run }) => run('ProfileModule', 'render', 't-profile'),
    },
    {
      route: 'student/profile', page: 's-profile', workspace: 'student',
      sidebar: { section: 'account', label: 'Thông tin cá nhân', icon: 'user', order: 10 },
      map: { group: 'account', icon: 'user', name: 'Thông tin cá nhân', desc: 'Sửa họ tên, trường, lớp và quản lý tài khoản của em.', order: 10 },
      keywords: 'thong tin ca nhan ho so tai khoan doi ten profile',
      enter: ({ run }) => run('ProfileModule', 'render', 's-profile'),
    },
  ],
  pages: [
    { id: 't-profile', title: 'Thông tin cá nhân', sub: 'Họ tên, email, trường học và dữ liệu của tài khoản.', empty: { icon: 'user', title: 'Chưa đăng nhập', text: 'Thông tin tài khoản sẽ hiện sau khi bạn đăng nhập.' } },
    { id: 's-profile', title: 'Thông tin cá nhân', sub: 'Họ tên, email, lớp và dữ liệu của tài khoản.', empty: { icon: 'user', title: 'Chưa đăng nhập', text: 'Thông tin tài khoản sẽ hiện sau khi em đăng nhập.' } },
  ],
};
