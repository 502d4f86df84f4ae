'''A fake org.bluez with one simulated TQ19 recorder, for python3-dbusmock.

On top of dbusmock's bluez5 template (adapter, device, discovery) this adds
what that template lacks: GattService1/GattCharacteristic1 objects for the
recorder's AE20 service, StartNotify/StopNotify, WriteValue, ServicesResolved
and the recorder itself. Requests written to AE21 are parsed as TQ19 frames
and answered as PropertiesChanged(Value) notifications of AE22, one frame per
notification, paced by a GLib timer.

Parameters (-p JSON):
  files_dir     folder whose *.opus files the recorder offers
  serial        serial number (default "TQ19-E2E")
  crc_fault     corrupt the CRC of this data chunk of the first transfer (1-based, 0 none)
  stall_after   stop a transfer after this many bytes, once (0 none)
  stall_on      the file request (1-based) whose transfer stalls (default 1)
  chunk         bytes per data chunk (default 180)
  interval_ms   pause between notifications (default 2)
  powered       adapter powered (default true)
  no_adapter    create no adapter at all
'''

import os

import dbus
from gi.repository import GLib

from dbusmock import OBJECT_MANAGER_IFACE, mockobject
from dbusmock.templates import bluez5
from dbusmock.templates.bluez5 import (  # noqa: F401  (exported as mock methods)
    RemoveDevice, StartDiscovery, StopDiscovery, SetDiscoveryFilter)

BUS_NAME = 'org.bluez'
MAIN_OBJ = '/'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

ADAPTER_IFACE = 'org.bluez.Adapter1'
DEVICE_IFACE = 'org.bluez.Device1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHAR_IFACE = 'org.bluez.GattCharacteristic1'
BASE = '0000{}-0000-1000-8000-00805f9b34fb'
ADAPTER = '/org/bluez/hci0'
DEVICE = ADAPTER + '/dev_11_22_33_44_55_66'
SERVICE = DEVICE + '/service0010'
AE21 = SERVICE + '/char0011'
AE22 = SERVICE + '/char0013'

STATE = {}


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def frame(seq, dtype, cmd, body=b''):
    length = len(body) + 2
    tail = bytes([length & 0xFF, length >> 8, dtype, cmd]) + body
    crc = crc16(tail)
    return bytes([0x5A, seq, crc & 0xFF, crc >> 8]) + tail


def emit_props(path, iface, changed):
    mockobject.objects[path].EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                                        [iface, changed, []])


def set_prop(path, iface, name, value):
    mockobject.objects[path].props[iface][name] = value
    emit_props(path, iface, {name: value})


def notify(data):
    if not STATE['notifying']:
        return
    value = dbus.Array([dbus.Byte(b) for b in data], signature='y', variant_level=1)
    set_prop(AE22, CHAR_IFACE, 'Value', value)


def pump():
    if STATE['queue']:
        notify(STATE['queue'].pop(0))
    if STATE['queue']:
        return True
    STATE['timer'] = None
    return False


def enqueue(frames, replace=False):
    if replace:
        STATE['queue'] = []
    STATE['queue'].extend(frames)
    if STATE['timer'] is None:
        STATE['timer'] = GLib.timeout_add(STATE['interval_ms'], pump)


def recordings():
    folder = STATE['files_dir']
    names = sorted(n for n in os.listdir(folder) if n.endswith('.opus')) if folder else []
    return [(n, open(os.path.join(folder, n), 'rb').read()) for n in names]


def handle_request(seq, dtype, cmd, body):
    log = STATE['log']
    log.append((dtype, cmd, seq))
    if (dtype, cmd) == (0, 12):
        enqueue([frame(seq, 0, 13, STATE['serial'].encode())])
    elif (dtype, cmd) == (0, 3):
        enqueue([frame(seq, 0, 4, bytes([77]))])
    elif (dtype, cmd) == (0, 10):
        enqueue([frame(seq, 0, 11, b'2.0.1')])
    elif (dtype, cmd) == (3, 19):
        enqueue([frame(seq, 3, 20, bytes([0]))])
    elif (dtype, cmd) == (2, 0):
        frames = []
        for name, data in recordings():
            rec = len(data) // 40 * 20 // 1000
            record = rec.to_bytes(4, 'big') + len(data).to_bytes(4, 'big') + name.encode().ljust(32, b'\0')
            frames.append(frame(seq, 2, 1, (1).to_bytes(4, 'big') + record))
        frames.append(frame(seq, 2, 18))
        enqueue(frames)
    elif (dtype, cmd) == (2, 2):
        offset = int.from_bytes(body[:4], 'little')
        name = body[4:].decode()
        data = dict(recordings()).get(name)
        STATE['transfers'] += 1
        if data is None:
            enqueue([frame(seq, 2, 5, bytes([2]))], replace=True)
            return
        frames = [frame(seq, 2, 3)]
        chunk = STATE['chunk']
        pos, index, sent = offset, 0, 0
        while pos < len(data):
            if STATE['stall_after'] and STATE['transfers'] == STATE['stall_on'] and sent >= STATE['stall_after']:
                STATE['stall_after'] = 0
                enqueue(frames, replace=True)
                return
            part = data[pos:pos + chunk]
            f = bytearray(frame(seq, 2, 4, part))
            index += 1
            if STATE['crc_fault'] == index:
                STATE['crc_fault'] = 0
                f[2] ^= 0xFF
            frames.append(bytes(f))
            pos += len(part)
            sent += len(part)
        frames.append(frame(seq, 2, 5, bytes([0])))
        # A new file request replaces what was left of the previous transfer.
        enqueue(frames, replace=True)


def WriteValue(char, value, options):
    data = bytes(value)
    if options.get('type') != 'command':
        raise dbus.exceptions.DBusException('expected a write without response',
                                            name='org.bluez.Error.NotSupported')
    if len(data) < 8 or data[0] != 0x5A or crc16(data[4:]) != (data[2] | data[3] << 8):
        STATE['log'].append(('malformed', data.hex()))
        return
    handle_request(data[1], data[6], data[7], data[8:])


def StartNotify(char):
    STATE['notifying'] = True
    char.props[CHAR_IFACE]['Notifying'] = True


def StopNotify(char):
    STATE['notifying'] = False
    char.props[CHAR_IFACE]['Notifying'] = False


def Connect(device):
    device.connected = True
    set_prop(DEVICE, DEVICE_IFACE, 'Connected', dbus.Boolean(True, variant_level=1))
    set_prop(DEVICE, DEVICE_IFACE, 'ServicesResolved', dbus.Boolean(True, variant_level=1))


def Disconnect(device):
    device.connected = False
    STATE['queue'] = []
    STATE['notifying'] = False
    set_prop(DEVICE, DEVICE_IFACE, 'ServicesResolved', dbus.Boolean(False, variant_level=1))
    set_prop(DEVICE, DEVICE_IFACE, 'Connected', dbus.Boolean(False, variant_level=1))


def advertise():
    # While discovering, the recorder's advertisements refresh its RSSI.
    adapter = mockobject.objects.get(ADAPTER)
    if adapter is not None and adapter.props[ADAPTER_IFACE].get('Discovering'):
        emit_props(DEVICE, DEVICE_IFACE, {'RSSI': dbus.Int16(-48, variant_level=1)})
    return True


def add_object(path, iface, props, methods):
    mock = mockobject.objects['/']
    mock.AddObject(path, iface, props, methods)
    mock.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                    [dbus.ObjectPath(path), {iface: props}])


def load(mock, parameters):
    # The convenience helpers below look the object manager up by path.
    mockobject.objects.setdefault('/', mock)
    bluez5.load(mock, parameters)
    STATE.update(
        files_dir=parameters.get('files_dir', ''),
        serial=parameters.get('serial', 'TQ19-E2E'),
        crc_fault=int(parameters.get('crc_fault', 0)),
        stall_after=int(parameters.get('stall_after', 0)),
        stall_on=int(parameters.get('stall_on', 1)),
        chunk=int(parameters.get('chunk', 180)),
        interval_ms=int(parameters.get('interval_ms', 2)),
        queue=[], timer=None, notifying=False, log=[], transfers=0)
    if parameters.get('no_adapter'):
        return
    bluez5.AddAdapter(mock, 'hci0', 'quor-test')
    adapter = mockobject.objects[ADAPTER]
    adapter.props[ADAPTER_IFACE]['Powered'] = dbus.Boolean(parameters.get('powered', True), variant_level=1)

    # A paired phone that does not advertise: it must never be listed or touched.
    bluez5.AddDevice(mock, 'hci0', 'AA:BB:CC:DD:EE:FF', 'Phone')

    props = {
        'Address': dbus.String('11:22:33:44:55:66', variant_level=1),
        'Name': dbus.String('TQ19-E2E', variant_level=1),
        'Alias': dbus.String('TQ19-E2E', variant_level=1),
        'RSSI': dbus.Int16(-50, variant_level=1),
        'UUIDs': dbus.Array([BASE.format('ae20')], signature='s', variant_level=1),
        'Connected': dbus.Boolean(False, variant_level=1),
        'ServicesResolved': dbus.Boolean(False, variant_level=1),
        'Adapter': dbus.ObjectPath(ADAPTER, variant_level=1),
        'Paired': dbus.Boolean(False, variant_level=1),
    }
    add_object(DEVICE, DEVICE_IFACE, props, [
        ('Connect', '', '', Connect),
        ('Disconnect', '', '', Disconnect),
    ])
    mockobject.objects[DEVICE].connected = False
    add_object(SERVICE, SERVICE_IFACE, {
        'UUID': dbus.String(BASE.format('ae20'), variant_level=1),
        'Primary': dbus.Boolean(True, variant_level=1),
        'Device': dbus.ObjectPath(DEVICE, variant_level=1),
    }, [])
    for path, short, flags in ((AE21, 'ae21', ['write-without-response']), (AE22, 'ae22', ['notify'])):
        add_object(path, CHAR_IFACE, {
            'UUID': dbus.String(BASE.format(short), variant_level=1),
            'Service': dbus.ObjectPath(SERVICE, variant_level=1),
            'Flags': dbus.Array(flags, signature='s', variant_level=1),
            'Notifying': dbus.Boolean(False, variant_level=1),
            'Value': dbus.Array([], signature='y', variant_level=1),
        }, [
            ('WriteValue', 'aya{sv}', '', WriteValue),
            ('StartNotify', '', '', StartNotify),
            ('StopNotify', '', '', StopNotify),
        ])
    GLib.timeout_add(100, advertise)


@dbus.service.method('org.bluez.Mock', in_signature='', out_signature='a(yyy)')
def RequestLog(_self):
    return [entry for entry in STATE['log'] if entry[0] != 'malformed']


@dbus.service.method('org.bluez.Mock', in_signature='', out_signature='as')
def MalformedWrites(_self):
    return [entry[1] for entry in STATE['log'] if entry[0] == 'malformed']
