import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatMaterial } from './format.js';

const f = (text) => String(formatMaterial(text));

test('formatMaterial: the safe subset of Markdown', () => {
  const cases = [
    ['escaping', '<script>alert("x")</script> & co', '<p>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; co</p>'],
    ['headings, tried longest first', '### c\n## b\n# a', '<h3>c</h3>\n<h2>b</h2>\n<h1>a</h1>'],
    ['a heading needs its space', '#no', '<p>#no</p>'],
    ['one list for consecutive items', '- a\n- b\ntext', '<ul><li>a</li><li>b</li></ul>\n<p>text</p>'],
    ['quote', '> trích dẫn', '<blockquote>trích dẫn</blockquote>'],
    ['rule', 'a\n\n---\n\nb', '<p>a</p>\n<hr>\n<p>b</p>'],
    ['paragraphs keep single line breaks', 'a\nb\n\nc', '<p>a<br>b</p>\n<p>c</p>'],
    ['bold, italic, code', '**đậm** *nghiêng* `x**y**`', '<p><strong>đậm</strong> <em>nghiêng</em> <code>x**y**</code></p>'],
    ['a lone asterisk stays', '2 * 3 = 6', '<p>2 * 3 = 6</p>'],
    ['http link opens outside', '[Trang](https://vd.vn/a?b=1&c=2)',
      '<p><a href="https://vd.vn/a?b=1&amp;c=2" target="_blank" rel="noopener noreferrer">Trang</a></p>'],
    ['javascript: link stays text', '[x](javascript:alert(1))', '<p>[x](javascript:alert(1))</p>'],
    ['data: link stays text', '[x](data:text/html,hi)', '<p>[x](data:text/html,hi)</p>'],
    ['a quote in the target cannot leave the attribute', '[x](https://a.vn/"onmouseover=1)', '<p><a href="https://a.vn/&amp;quot;onmouseover=1" target="_blank" rel="noopener noreferrer">x</a></p>'],
    ['empty', '', ''],
  ];
  for (const [label, input, want] of cases) assert.equal(f(input), want, label);
});
