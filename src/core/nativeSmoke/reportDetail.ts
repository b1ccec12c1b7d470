// The self-check report's detail text: the failure as text, cut to the length the host keeps.

export const MAX_DETAIL_LENGTH = 1000;

// The error's message, or the error as text (the host's command errors are plain texts).
export function describeFailure(error: unknown): string {
  if (
    typeof error === 'object' &&
    error !== null &&
    typeof (error as { message?: unknown }).message === 'string'
  )
    return (error as { message: string }).message;
  return String(error);
}

// The first 1,000 characters, counted by code point so that no surrogate pair is split.
export function cutDetail(text: string): string {
  const characters = Array.from(text);
  return characters.length <= MAX_DETAIL_LENGTH ? text : characters.slice(0, MAX_DETAIL_LENGTH).join('');
}
