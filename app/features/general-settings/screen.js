// The general settings screen: appearance, the profile on this machine, backup.
export default {
  feature: 'general-settings',
  windows: ['GeneralSettingsModule'],
  load: () => import('./general-settings.js'),
  routes: [
    {
      route: 'teacher/settings', page: 't-settings', workspace: 'teacher',
      sidebar: { section: 'account', label: 'Cài đặt chung', icon: 'settings', order: 20 },
      map: { group: 'settings', icon: 'settings', name: 'Cài đặt chung', desc: 'Tuỳ chỉnh cách làm bài, giao diện và sao lưu.', order: 20 },
      keywords: 'cai dat chung tuy chinh settings',
    },
  ],
  pages: [
    { id: 't-settings', title: 'Cài đặt chung', sub: 'Giao diện, dữ liệu trên máy và kết nối cơ sở dữ liệu.', empty: { icon: 'settings', title: 'Cài đặt chung', text: 'Các tuỳ chọn của ứng dụng sẽ hiện tại đây.' } },
  ],
};
