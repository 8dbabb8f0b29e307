// The teacher's data export: class report, full backup and restore, the shared question file.
export default {
  feature: 'data-export',
  windows: ['DataExportModule'],
  load: () => import('./data-export.js'),
  routes: [
    {
      route: 'teacher/export', page: 't-export', workspace: 'teacher',
      sidebar: { section: 'backup', label: 'Xuất / Phục hồi dữ liệu', icon: 'archive', order: 10 },
      map: { group: 'print', icon: 'archive', name: 'Xuất / Phục hồi dữ liệu', desc: 'Sao lưu toàn bộ dữ liệu ra file và phục hồi khi cần.', order: 40 },
      keywords: 'xuat phuc hoi sao luu backup export import du lieu',
    },
  ],
  pages: [
    { id: 't-export', title: 'Xuất / Phục hồi dữ liệu', sub: 'Sao lưu toàn bộ dữ liệu ra file và phục hồi khi cần.', empty: { icon: 'archive', title: 'Sao lưu dữ liệu của bạn', text: 'Xuất câu hỏi, đề và tài liệu ra file để cất giữ hoặc chuyển sang máy khác.' } },
  ],
};
