// The automation pipelines: schedules that hand readings out and, after the reading deadline, an exam.
export default {
  feature: 'auto-pipeline',
  windows: ['AutoPipelineMgr', 'AutoPipeline'],
  load: () => import('./index.js'),
  routes: [
    {
      route: 'teacher/auto-pipeline', page: 't-auto-pipeline', workspace: 'teacher',
      map: { group: 'classes', icon: 'bot', name: 'Tự động hoá', desc: 'Hẹn lịch để hệ thống tự tạo đề và giao bài cho lớp đúng giờ.', order: 40 },
      keywords: 'tu dong hoa lich tu dong hen gio automation pipeline',
    },
  ],
  pages: [
    { id: 't-auto-pipeline', title: 'Tự động hoá', sub: 'Tự động tạo đề và giao bài theo lịch đã đặt.', empty: { icon: 'sparkles', title: 'Chưa có quy trình tự động', text: 'Đặt lịch để Voxamel tự tạo đề và giao bài cho lớp.' } },
  ],
};
