// Which board a report belongs to: a new report against the board it was asked for, a stored one
// by what it names itself.
import { ServiceError } from '../core/api/serviceError';
import { isAnalysisTimeframe, isJointSchool, type Board } from './board';
import { BOARD_MISMATCH_MESSAGE } from './interpretationErrors';
import type { Packet } from './interpretationTypes';

const MULTI_TIMEFRAME_SCOPE = 'multi_timeframe';

function named(value: unknown): boolean {
  return value !== undefined && value !== null;
}

// The requested board with the timeframe the service analysed; a report about another symbol or
// school, or about no analysis timeframe, fails.
export function resolveReportBoard(requested: Board, result: { packet: Packet }): Board {
  const { packet } = result;
  const timeframe = named(packet.timeframe) ? packet.timeframe : requested.timeframe;
  if (
    !isAnalysisTimeframe(timeframe) ||
    (named(packet.symbol) && packet.symbol !== requested.symbol) ||
    (named(packet.school) && packet.school !== requested.school)
  )
    throw new ServiceError(BOARD_MISMATCH_MESSAGE);
  // A joint school's multi-period report covers every timeframe: it stays where it was asked for.
  if (isJointSchool(requested.school) && packet.analysis_scope === MULTI_TIMEFRAME_SCOPE)
    return { ...requested };
  return { ...requested, timeframe };
}

function firstText(...candidates: unknown[]): string | undefined {
  return candidates.find((value): value is string => typeof value === 'string' && value.trim() !== '');
}

function memberOf(record: unknown, name: string): unknown {
  return record !== null && typeof record === 'object'
    ? (record as Record<string, unknown>)[name]
    : undefined;
}

// The board a stored report names, member by member, the fallback filling what it does not name.
export function reportIdentity(packet: unknown, analysis: unknown, fallback: Board): Board {
  return {
    symbol: firstText(memberOf(packet, 'symbol'), memberOf(analysis, 'symbol')) ?? fallback.symbol,
    school: firstText(memberOf(packet, 'school'), memberOf(analysis, 'school')) ?? fallback.school,
    timeframe:
      firstText(
        memberOf(packet, 'timeframe'),
        memberOf(memberOf(analysis, 'current_plan'), 'timeframe'),
        memberOf(memberOf(analysis, 'execution_plan'), 'timeframe'),
      ) ?? fallback.timeframe,
  };
}
