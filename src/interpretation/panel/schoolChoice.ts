// Which school the panel starts on and which it offers: the restored context's, else the stored
// preference, else the default; the offer is every known school until the service names its own.
import { DEFAULT_SCHOOL, isSchool, SCHOOLS, type School } from '../board';
import type { SchoolAvailability } from '../interpretationTypes';

export interface OfferedSchool {
  name: School;
  available: boolean;
}

export const ALL_SCHOOLS_OFFERED: readonly OfferedSchool[] = SCHOOLS.map((name) => ({
  name,
  available: true,
}));

export function initialSchool(restored: unknown, stored: string | null): School {
  if (isSchool(restored)) return restored;
  if (isSchool(stored)) return stored;
  return DEFAULT_SCHOOL;
}

// The service's list in its order, reduced to the known schools; null when it names none, so the
// offer stays as it was.
export function offeredSchools(answer: readonly SchoolAvailability[]): OfferedSchool[] | null {
  const seen = new Set<string>();
  const offered: OfferedSchool[] = [];
  for (const { name, available } of answer) {
    if (!isSchool(name) || seen.has(name)) continue;
    seen.add(name);
    offered.push({ name, available });
  }
  return answer.length > 0 ? offered : null;
}
