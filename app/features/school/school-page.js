// What the school's pages share: who may use them, and what they say while they cannot show more.
import { html } from '../../foundation/html.js';
import { mod } from '../../foundation/modules.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';

/** The signed-in user administers a school. */
export const isSchoolAdmin = () => !!mod('Access')?.isAdmin?.();

export const NO_CLOUD = html`<p class="study-empty">Cần đăng nhập Supabase.</p>`;
export const ADMIN_ONLY = html`<p class="alert alert-info">Trang này dành cho admin trường.</p>`;

/** A page of its heading and one notice. */
export const noticePage = (head, notice) => html`${head}<div class="page-body">${notice}</div>`;

/**
 * How each school page's render begins: its element, wired once by `wire`, and the connected cloud.
 * Without a page it answers null; without a connection the page says so and it answers null.
 */
export function openSchoolPage(pageId, head, wire) {
  const root = document.getElementById(pageId);
  if (!root) return null;
  wire(root);
  const cloud = connectedCloud();
  if (!cloud) {
    setHTML(root, noticePage(head(), NO_CLOUD));
    return null;
  }
  return { root, cloud };
}
