// Random orders: every screen that shuffles (exams, practice, flashcard decks) uses this one.

/** A uniformly shuffled copy (Fisher–Yates: i from the last index down to 1 swaps with j ≤ i). */
export function shuffle(list, rand = Math.random) {
  const a = [...list];
  for (let i = a.length - 1; i >= 1; i--) {
    const j = Math.floor(rand() * (i + 1));
    [a[i], a[j]] = [a[j], a[i]];
  }
  return a;
}
