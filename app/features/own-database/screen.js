// The own database project: the setup script, the checks and the switch.
export default {
  feature: 'own-database',
  windows: ['OwnSupabaseModule'],
  load: () => import('./own-database.js'),
  routes: [
    {
      route: 'teacher/own-supabase', page: 't-own-supabase', workspace: 'teacher',
      sidebar: { section: 'backup', label: 'Dùng Supabase riêng', icon: 'rocket', order: 20 },
      map: { group: 'settings', icon: 'rocket', name: 'Dùng Supabase riêng', desc: 'Chạy Voxamel trên dự án cơ sở dữ liệu của riêng bạn.', order: 40 },
      keywords: 'supabase rieng co so du lieu database du an rieng',
    },
  ],
  pages: [
    { id: 't-own-supabase', title: 'Dùng Supabase riêng', sub: 'Kết nối Voxamel với dự án cơ sở dữ liệu của riêng trường bạn.', empty: { icon: 'rocket', title: 'Dùng cơ sở dữ liệu của riêng bạn', text: 'Chạy kịch bản cài đặt trên dự án của bạn rồi nhập địa chỉ và khoá công khai.' } },
  ],
};
