// The developers' screens: the monitoring dashboard and the system settings page (section
// "Nhà phát triển", shown to developers once the developer lock is open).
export default [
  {
    feature: 'admin-monitoring',
    windows: ['AdminMonitoring'],
    load: () => import('./monitoring.js'),
    routes: [
      {
        route: 'teacher/admin-monitoring', page: 't-admin-monitoring', workspace: 'teacher',
        sidebar: { section: 'dev', label: 'Giám sát hệ thống', icon: 'chartPie', order: 10 },
        map: { group: 'dev', icon: 'chartPie', name: 'Giám sát hệ thống', desc: 'Theo dõi người dùng, lượt sử dụng và lỗi của hệ thống.', order: 20 },
        keywords: 'giam sat he thong monitoring thong ke',
      },
    ],
    pages: [{ id: 't-admin-monitoring' }],
  },
  {
    feature: 'admin-settings',
    windows: ['AdminPageModule'],
    load: () => import('./settings-page.js'),
    routes: [
      {
        route: 'teacher/admin-settings', page: 't-admin-settings', workspace: 'teacher',
        sidebar: { section: 'dev', label: 'Cài đặt hệ thống', icon: 'wrench', order: 20 },
        map: { group: 'dev', icon: 'wrench', name: 'Cài đặt hệ thống', desc: 'Chỉnh các cài đặt dùng chung cho toàn hệ thống.', order: 10 },
        keywords: 'cai dat he thong admin system settings',
      },
    ],
    pages: [{ id: 't-admin-settings' }],
  },
];
