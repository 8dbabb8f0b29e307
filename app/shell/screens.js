// The shell's own pages: the developers' static infrastructure page and the two legal pages (drawn
// by `DevInfraPage` and `LegalPages`, which start with the shell, not as screens).
export default {
  feature: 'shell-pages',
  windows: [],
  routes: [
    {
      route: 'teacher/dev-infrastructure', page: 't-dev-infrastructure', workspace: 'teacher',
      sidebar: { section: 'dev', label: 'Hạ tầng & Bảo mật', icon: 'shield', order: 30 },
      map: { group: 'dev', icon: 'shield', name: 'Hạ tầng & Bảo mật', desc: 'Tài liệu nội bộ về hạ tầng và bảo mật của Voxamel.', order: 30 },
      keywords: 'ha tang bao mat infrastructure security dev',
      enter: null,
    },
  ],
  pages: [
    { id: 't-dev-infrastructure', title: 'Hạ tầng & Bảo mật', sub: 'Tài liệu nội bộ cho nhà phát triển.' },
    { id: 'privacy' },
    { id: 'terms' },
  ],
};
