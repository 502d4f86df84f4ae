// The notification and log clients load on first use; failures are swallowed.
type LogModule = typeof import('./log/index');
type NotificationModule = typeof import('./notification/index');

let logModule: Promise<LogModule> | null = null;
let notificationModule: Promise<NotificationModule> | null = null;

export function loadLog(): Promise<LogModule> {
  logModule ??= import('./log/index');
  return logModule;
}

export function loadNotification(): Promise<NotificationModule> {
  notificationModule ??= import('./notification/index');
  return notificationModule;
}

export async function logInfo(message: string): Promise<void> {
  try {
    await (await loadLog()).info(message);
  } catch {
    // swallowed
  }
}

export async function logWarn(message: string): Promise<void> {
  try {
    await (await loadLog()).warn(message);
  } catch {
    // swallowed
  }
}
