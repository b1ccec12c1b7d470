// Opens one IndexedDB database within a deadline and keeps its connection. A database that does not
// open in time must not hold up its callers: they go on without it, and an open that succeeds later
// is closed again rather than left for nobody.

export interface DeadlineOpenerOptions {
  name: string;
  version: number;
  // How long one open may take before its callers get null.
  deadlineMs: number;
  // Creates what an older version lacks. A throw aborts the upgrade and the open answers null.
  upgrade(database: IDBDatabase): void;
  // Another page holds an older version open: true answers null at once, false waits for the
  // deadline (the upgrade goes on should the other page let go in time).
  giveUpWhenBlocked?: boolean;
  // An upgrade that starts after the deadline is aborted unless this is true (it then completes, so
  // that the next open finds the stores, and its connection is closed).
  finishLateUpgrade?: boolean;
  // Called once when the deadline passes before the database opened.
  onDeadline?(): void;
}

export interface DeadlineOpener {
  // The open connection, if any; it is dropped when another page wants a newer version or the
  // database closes, so that the next open starts afresh.
  readonly connection: IDBDatabase | null;
  // The connection, else the open in flight (one for all callers), else a new open. Null without an
  // IndexedDB, on error, when blocked (as chosen) or once the deadline passes.
  open(): Promise<IDBDatabase | null>;
}

// The page's IndexedDB factory, or null where there is none (or reaching it throws).
export function indexedDbFactory(): IDBFactory | null {
  try {
    return typeof indexedDB !== 'undefined' && indexedDB ? indexedDB : null;
  } catch {
    return null;
  }
}

export function deadlineOpener(options: DeadlineOpenerOptions): DeadlineOpener {
  let connection: IDBDatabase | null = null;
  let opening: Promise<IDBDatabase | null> | null = null;

  function adopt(database: IDBDatabase): void {
    connection = database;
    // Another page wants a newer version: step aside; the next use reopens.
    database.onversionchange = () => {
      if (connection === database) connection = null;
      database.close();
    };
    database.onclose = () => {
      if (connection === database) connection = null;
    };
  }

  // Every way this settles comes from an event or the timer, never before the caller has kept the
  // promise as the open in flight.
  function watch(request: IDBOpenDBRequest): Promise<IDBDatabase | null> {
    return new Promise((resolve) => {
      let settled = false;
      const settle = (value: IDBDatabase | null) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        opening = null;
        resolve(value);
      };
      const timer = setTimeout(() => {
        options.onDeadline?.();
        settle(null);
      }, options.deadlineMs);
      request.onupgradeneeded = () => {
        if (settled && !options.finishLateUpgrade) {
          request.transaction?.abort();
          return;
        }
        try {
          options.upgrade(request.result);
        } catch {
          request.transaction?.abort();
        }
      };
      request.onsuccess = () => {
        const database = request.result;
        if (settled) {
          database.close();
          return;
        }
        adopt(database);
        settle(database);
      };
      request.onerror = (event) => {
        event.preventDefault();
        settle(null);
      };
      if (options.giveUpWhenBlocked) request.onblocked = () => settle(null);
    });
  }

  return {
    get connection() {
      return connection;
    },
    open() {
      if (connection) return Promise.resolve(connection);
      if (opening) return opening;
      const idb = indexedDbFactory();
      if (!idb) return Promise.resolve(null);
      let request: IDBOpenDBRequest;
      try {
        request = idb.open(options.name, options.version);
      } catch {
        return Promise.resolve(null);
      }
      opening = watch(request);
      return opening;
    },
  };
}
