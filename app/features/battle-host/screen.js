// The teacher's live battle rooms: opening a room for a class, following it live, the ranking and make-up rooms.
export default {
  feature: 'battle-host',
  windows: ['TeacherBattleModule'],
  load: () => import('./battle-host.js'),
  routes: [
    {
      route: 'teacher/battle', page: 't-battle', workspace: 'teacher',
      sidebar: { section: 'classes', label: 'Phòng đấu thi', icon: 'trophy', order: 40 },
      map: { group: 'classes', icon: 'trophy', name: 'Phòng đấu thi', desc: 'Mở phòng thi đấu trực tiếp, học sinh vào bằng mã phòng và trả lời cùng lúc.', order: 50 },
      keywords: 'phong dau thi thi dau battle truc tiep ma phong',
    },
  ],
  pages: [
    { id: 't-battle', title: 'Phòng đấu thi', sub: 'Mở phòng thi đấu trực tiếp để cả lớp cùng trả lời.', empty: { icon: 'trophy', title: 'Chưa có phòng đấu nào', text: 'Mở phòng, chia sẻ mã và bắt đầu khi học sinh đã vào đủ.' } },
  ],
};
