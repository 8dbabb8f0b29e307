// The student's live battles: open rooms, joining by code, the waiting room, the automatic start and the ranking.
export default {
  feature: 'battle',
  windows: ['BattleModule'],
  load: () => import('./battle.js'),
  routes: [
    {
      route: 'student/group', page: 's-group', workspace: 'student',
      sidebar: { section: 'social', label: 'Thi cùng bạn bè', icon: 'trophy', order: 10 },
      map: { group: 'compete', icon: 'trophy', name: 'Thi cùng bạn bè', desc: 'Nhập mã phòng để vào phòng đấu thi và trả lời nhanh cùng cả lớp.', order: 10 },
      keywords: 'thi dau phong dau thi cung ban be ma phong battle doi khang',
    },
  ],
  pages: [
    { id: 's-group', title: 'Thi cùng bạn bè', sub: 'Vào phòng đấu bằng mã và thi trực tiếp cùng cả lớp.', empty: { icon: 'trophy', title: 'Chưa tham gia phòng đấu', text: 'Nhập mã phòng giáo viên đưa để bắt đầu.' } },
  ],
};
