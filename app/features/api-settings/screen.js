// The API settings screen: Gemini keys, models and the local data wipe.
export default {
  feature: 'api-settings',
  windows: ['SettingsModule'],
  load: () => import('./settings.js'),
  routes: [
    {
      route: 'teacher/api', page: 't-api', workspace: 'teacher',
      sidebar: { section: 'account', label: 'Cấu hình API', icon: 'key', order: 30 },
      map: { group: 'settings', icon: 'key', name: 'Cấu hình API', desc: 'Nhập khoá Gemini để AI tạo câu hỏi từ tài liệu của bạn.', order: 30 },
      keywords: 'cau hinh api key khoa gemini ai',
      enter: ({ run }) => run('SettingsModule', 'init'),
    },
  ],
  pages: [
    { id: 't-api', title: 'Cấu hình API', sub: 'Khoá API dùng để AI tạo câu hỏi từ tài liệu.', empty: { icon: 'key', title: 'Chưa có khoá API', text: 'Nhập khoá Google Gemini để bắt đầu tạo câu hỏi bằng AI.' } },
  ],
};
