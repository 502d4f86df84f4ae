// Notification client: the page's Notification API, with the shell's
// permission answer when the page's own is still undecided.
import { getIpc } from '../../bridge';

export async function isPermissionGranted(): Promise<boolean> {
  if (typeof Notification !== 'undefined' && Notification.permission !== 'default') {
    return Notification.permission === 'granted';
  }
  const ipc = getIpc();
  if (!ipc) return false;
  return (await ipc.invoke('plugin:notification|is_permission_granted')) === true;
}

export async function requestPermission(): Promise<NotificationPermission> {
  if (typeof Notification === 'undefined') return 'denied';
  return Notification.requestPermission();
}

export function sendNotification(options: string | { title: string; body?: string }): void {
  if (typeof Notification === 'undefined') return;
  if (typeof options === 'string') new Notification(options);
  else new Notification(options.title, { body: options.body });
}
