// The student's classes and assigned exams: join by code, memberships, exam code, "Bài được giao".
export default {
  feature: 'student-class',
  windows: ['StudentClassMgr'],
  load: () => import('./student-class.js'),
  routes: [
    {
      route: 'student/home', page: 's-home', workspace: 'student',
      sidebar: { section: 'overview', label: 'Lớp & Bài giao', icon: 'users', order: 30 },
      map: { group: 'daily', icon: 'school', name: 'Lớp & Bài giao', desc: 'Vào lớp bằng mã lớp, xem bài thầy cô giao và làm bài trước hạn nộp.', order: 20 },
      keywords: 'lop hoc bai giao bai tap vao lop ma lop han nop class',
    },
  ],
  pages: [
    { id: 's-home', title: 'Lớp & Bài giao', sub: 'Các lớp em tham gia và bài giáo viên đã giao.', empty: { icon: 'users', title: 'Em chưa tham gia lớp nào', text: 'Nhập mã lớp hoặc mở link mời giáo viên gửi để vào lớp.' } },
  ],
};
