// The teacher's catalog screen and the shared `Catalog` reader the AI maker's drop-downs use.
export default {
  feature: 'catalog',
  windows: ['CatalogModule', 'Catalog'],
  load: () => import('./catalog.js'),
  routes: [
    {
      route: 'teacher/catalog', page: 't-catalog', workspace: 'teacher',
      sidebar: { section: 'content', label: 'Danh mục', icon: 'folders', order: 10 },
      map: { group: 'content', icon: 'folders', name: 'Danh mục', desc: 'Sắp xếp môn học, khối lớp và chương để phân loại câu hỏi và đề.', order: 10 },
      keywords: 'danh muc mon hoc khoi lop chuong phan loai catalog',
    },
  ],
  pages: [
    { id: 't-catalog', title: 'Danh mục', sub: 'Môn học, khối lớp và chương dùng để sắp xếp câu hỏi và đề thi.', empty: { icon: 'folders', title: 'Danh mục đang trống', text: 'Tạo môn học và chương để câu hỏi được phân loại gọn gàng.' } },
  ],
};
