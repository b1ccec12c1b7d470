// The words the event highlights look for in news titles and summaries, each with the English
// terms and the Chinese renderings articles use. These are matched against service text, never
// shown: they are not interface texts.

// A term group matches when any of its spellings occurs (case-insensitive).
export type TermGroup = readonly string[];

export interface KnownFamily {
  key: string;
  groups: readonly TermGroup[]; // every group must match
}

// Stories that run over days: the family key plus the stage decides which reports belong together.
export const KNOWN_FAMILIES: readonly KnownFamily[] = [
  {
    key: 'france:bitcoin-stablecoin-tax',
    groups: [
      ['法国', 'France', 'French'],
      ['税', 'tax'],
      ['比特币', 'Bitcoin'],
      ['稳定币', 'stablecoin'],
    ],
  },
  {
    key: 'schwab:spot-crypto',
    groups: [
      ['嘉信', 'Schwab'],
      ['现货', 'spot'],
      ['加密', 'crypto'],
      ['推出', '上线', '启动', 'launch'],
    ],
  },
  {
    key: 'lighter:devnet',
    groups: [['Lighter'], ['开发网', '开发者网络', 'devnet'], ['推出', '上线', '启动', 'launch']],
  },
];

// Stages in the order they are tested: a withdrawal outranks an adoption, which outranks a plan.
export const FAMILY_STAGES: ReadonlyArray<{ stage: string; pattern: RegExp }> = [
  { stage: 'withdrawn', pattern: /撤回|否决|撤销|withdraw|reject|scrap/i },
  { stage: 'adopted', pattern: /通过|批准|生效|approv|adopt|enact/i },
  { stage: 'proposal', pattern: /提案|拟|计划|propos|\bplans?\b|draft|\bwould\b/i },
];
export const REPORT_STAGE = 'report';

// Security reports that describe an attack, and those that say it happened again.
export const ATTACK_WORDS = /攻击|漏洞|盗|增发|hack|exploit|stolen|breach/i;
export const REPEAT_WORDS = /再次|另一次|另一起|another|second attack/i;

// The one actor named outright, in both languages.
export const NAMED_ACTOR = { key: 'pirate-chain:attack', pattern: /\bpirate\s+chain\b|海盗链/i };

// Otherwise a leading Latin name of one to three words followed by a word that says what befell it.
export const LEADING_ACTOR = /^\s*([A-Za-z0-9]+(?:[ -][A-Za-z0-9]+){0,2})\s*(?:遭|被|遇|漏洞|协议|黑客)/;
