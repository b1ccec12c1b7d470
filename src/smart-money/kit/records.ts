// The smart-money records as the service sends them. Every member may be missing or of another
// type (the answers are untrusted): the rules that read them check what they use.

export type Amount = number | string;
export type TimeValue = number | string;

export interface WalletIdentity {
  id?: string | number;
  name?: string;
  status?: string; // "confirmed", "reported", "suspected"; others are not shown
  status_text?: string;
  revision?: number;
  verified_at?: TimeValue;
  updated_at?: TimeValue;
  review_due_at?: TimeValue;
}

export interface ClueMember {
  wallet_id?: string | number;
  address?: string;
  platform?: string;
  side?: string;
  amount_usd?: Amount;
  latest_at?: TimeValue;
  actions?: number;
  evidence_type?: string; // "snapshot": estimated from position snapshots
  identity?: WalletIdentity | null;
  followed?: boolean;
}

export interface Clue {
  id?: string | number;
  kind?: string; // "divergence", "persistent", else a one-direction move
  symbol?: string;
  direction?: string;
  window_min?: number;
  address_count?: number;
  wallet_count?: number;
  long_address_count?: number;
  short_address_count?: number;
  long_amount_usd?: Amount;
  short_amount_usd?: Amount;
  amount_usd?: Amount;
  latest_at?: TimeValue;
  started_at?: TimeValue;
  title?: string;
  basis?: string;
  followed_count?: number;
  members?: ClueMember[];
}

export interface NamedAction {
  id?: string | number;
  wallet_id?: string | number;
  address?: string;
  platform?: string;
  symbol?: string;
  side?: string;
  action?: string;
  action_text?: string;
  amount_usd?: Amount;
  started_at?: TimeValue;
  ended_at?: TimeValue;
  evidence_type?: string;
  identity?: WalletIdentity | null;
  followed?: boolean;
}

export interface WalletAction extends NamedAction {
  pos_before_usd?: Amount;
  pos_after_usd?: Amount;
  observed_at?: TimeValue;
  last_poll_at?: TimeValue;
  fill_count?: number;
  duration_min?: number;
  observation_only?: boolean;
  history_verified?: boolean;
}

export interface WalletFollow {
  id?: string | number;
  wallet?: { id?: string | number; address?: string; platform?: string; identity?: WalletIdentity | null };
  wallet_id?: string | number;
  unread?: number;
  latest_action?: WalletAction | null;
  in_app_enabled?: boolean;
  min_amount_usd?: number;
  notify_kinds?: string[];
}

export interface DiscoverySource {
  platform?: string;
  label?: string;
  fresh?: number;
  tracked?: number;
  updated_at?: TimeValue;
  fills?: { scanned_recently?: number };
  history?: { complete?: number };
}

export interface Discovery {
  as_of?: TimeValue;
  clues?: Clue[];
  named_actions?: NamedAction[];
  sources?: DiscoverySource[];
  unread?: number;
}

export interface FeedPage {
  items?: WalletAction[];
  has_more?: boolean;
  as_of?: TimeValue;
}

export interface LeaderboardRow {
  id?: string | number;
  address?: string;
  platform?: string;
  identity?: WalletIdentity | null;
  entity_type?: string;
  performance?: { pnl?: Amount; win_rate?: number; episodes?: number };
  observed_position_usd?: Amount;
  positions_updated_at?: TimeValue;
}

export interface LeaderboardPage {
  items?: LeaderboardRow[];
  next_cursor?: string | null;
  total?: number;
  as_of?: TimeValue;
}

export interface SymbolSignal {
  long_usd?: Amount;
  short_usd?: Amount;
  position_count?: number;
  long_pct?: number;
  observed_at?: TimeValue;
}

export interface HomeInsights {
  as_of?: TimeValue;
  clues?: Clue[];
  named_actions?: NamedAction[];
  followed_actions?: WalletAction[];
  signals?: Record<string, SymbolSignal>;
}

export const WALLET_ACTIONS: ReadonlySet<unknown> = new Set(['open', 'add', 'reduce', 'close']);
export const SIDES: ReadonlySet<unknown> = new Set(['long', 'short']);
