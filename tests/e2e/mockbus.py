"""Reads back and drives the D-Bus services of an end-to-end session.

The session and system buses are the ones named by DBUS_SESSION_BUS_ADDRESS and
DBUS_SYSTEM_BUS_ADDRESS. Answers are JSON on standard output.

  notifications                 the Notify calls the mock notification server received
  inhibitors                    the Inhibit calls the mock logind received
  prepare-for-sleep true|false  has the mock logind emit PrepareForSleep
  sni-host                      whether a StatusNotifier host is registered with the watcher
  sni-items                     the items registered with the watcher
  sni-menu ITEM                 the top-level entries of ITEM's exported menu
"""

import json
import os
import sys

import dbus

MOCK = 'org.freedesktop.DBus.Mock'
WATCHER = 'org.kde.StatusNotifierWatcher'


def bus(kind):
    return dbus.bus.BusConnection(os.environ[f'DBUS_{kind}_BUS_ADDRESS'])


def plain(value):
    """D-Bus values as JSON-able Python values."""
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32,
                          dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    return value


def mock_calls(connection, name, path, method):
    mock = dbus.Interface(connection.get_object(name, path), MOCK)
    return [plain(args) for _, args in mock.GetMethodCalls(method)]


def notifications():
    calls = mock_calls(bus('SESSION'), 'org.freedesktop.Notifications', '/org/freedesktop/Notifications', 'Notify')
    keys = ['app_name', 'replaces_id', 'app_icon', 'summary', 'body', 'actions', 'hints', 'expire_timeout']
    return [dict(zip(keys, args)) for args in calls]


def inhibitors():
    calls = mock_calls(bus('SYSTEM'), 'org.freedesktop.login1', '/org/freedesktop/login1', 'Inhibit')
    return [dict(zip(['what', 'who', 'why', 'mode'], args)) for args in calls]


def prepare_for_sleep(value):
    logind = dbus.Interface(bus('SYSTEM').get_object('org.freedesktop.login1', '/org/freedesktop/login1'), MOCK)
    logind.EmitSignal('org.freedesktop.login1.Manager', 'PrepareForSleep', 'b', [dbus.Boolean(value == 'true')])
    return True


def watcher_property(name):
    try:
        watcher = bus('SESSION').get_object(WATCHER, '/StatusNotifierWatcher')
        return plain(watcher.Get(WATCHER, name, dbus_interface=dbus.PROPERTIES_IFACE))
    except dbus.DBusException:
        return None


def sni_menu(item):
    # An item is named "service/path" or by its service alone.
    service, slash, path = item.partition('/')
    path = slash + path if slash else '/StatusNotifierItem'
    connection = bus('SESSION')
    menu_path = connection.get_object(service, path).Get('org.kde.StatusNotifierItem', 'Menu',
                                                          dbus_interface=dbus.PROPERTIES_IFACE)
    menu = dbus.Interface(connection.get_object(service, menu_path), 'com.canonical.dbusmenu')
    _, (_, _, children) = menu.GetLayout(0, 1, dbus.Array([], signature='s'))
    entries = []
    for child in children:
        _, props, _ = child
        props = plain(props)
        entries.append('-' if props.get('type') == 'separator' else props.get('label', ''))
    return entries


def main(argv):
    command = argv[1] if len(argv) > 1 else ''
    if command == 'notifications':
        answer = notifications()
    elif command == 'inhibitors':
        answer = inhibitors()
    elif command == 'prepare-for-sleep' and len(argv) == 3:
        answer = prepare_for_sleep(argv[2])
    elif command == 'sni-host':
        answer = bool(watcher_property('IsStatusNotifierHostRegistered'))
    elif command == 'sni-items':
        answer = watcher_property('RegisteredStatusNotifierItems') or []
    elif command == 'sni-menu' and len(argv) == 3:
        answer = sni_menu(argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    json.dump(answer, sys.stdout, ensure_ascii=False)
    sys.stdout.write('\n')
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv))
    except dbus.DBusException as error:
        sys.stderr.write(f'{error.get_dbus_name()}: {error.get_dbus_message()}\n')
        sys.exit(1)
