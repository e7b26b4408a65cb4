'''A GeoClue2 location service for tests (a python3-dbusmock template).

The manager hands every caller one client. How the client's Start answers comes from the
parameters (JSON given with -p):
  "location": [latitude, longitude, accuracy]  reported "delay_ms" (default 20) after Start;
              without it Start succeeds and no location ever comes
  "refuse":   true makes Start fail with AccessDenied, as when the agent says no
  "record":   a file that gets one line per Start ("Start <DesktopId> <RequestedAccuracyLevel>")
              and per Stop ("Stop")
'''

import dbus
from gi.repository import GLib
from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.GeoClue2'
MAIN_OBJ = '/org/freedesktop/GeoClue2/Manager'
MAIN_IFACE = 'org.freedesktop.GeoClue2.Manager'
SYSTEM_BUS = True

CLIENT_PATH = '/org/freedesktop/GeoClue2/Client/1'
CLIENT_IFACE = 'org.freedesktop.GeoClue2.Client'
LOCATION_IFACE = 'org.freedesktop.GeoClue2.Location'


def load(mock, parameters):
    record = parameters.get('record')
    made = [0]

    def note(line):
        if record:
            with open(record, 'a', encoding='utf-8') as out:
                out.write(line + '\n')

    def report(client, latitude, longitude, accuracy):
        made[0] += 1
        path = dbus.ObjectPath('/org/freedesktop/GeoClue2/Location/%d' % made[0])
        mock.AddObject(path, LOCATION_IFACE, {
            'Latitude': dbus.Double(latitude),
            'Longitude': dbus.Double(longitude),
            'Accuracy': dbus.Double(accuracy),
            'Altitude': dbus.Double(-1.7976931348623157e308),
            'Speed': dbus.Double(-1),
            'Heading': dbus.Double(-1),
            'Description': '',
            'Timestamp': dbus.Struct((dbus.UInt64(1700000000), dbus.UInt64(500000)), signature='tt'),
        }, [])
        props = client.props[CLIENT_IFACE]
        old = props['Location']
        props['Location'] = path
        client.EmitSignal(CLIENT_IFACE, 'LocationUpdated', 'oo', [old, path])
        return False

    def start(client):
        props = client.props[CLIENT_IFACE]
        note('Start %s %d' % (props['DesktopId'], props['RequestedAccuracyLevel']))
        if parameters.get('refuse'):
            raise dbus.exceptions.DBusException('Geolocation disabled for this application',
                                                name='org.freedesktop.DBus.Error.AccessDenied')
        props['Active'] = True
        location = parameters.get('location')
        if location:
            GLib.timeout_add(parameters.get('delay_ms', 20), report, client, *location)

    def stop(client):
        note('Stop')
        client.props[CLIENT_IFACE]['Active'] = False

    def get_client(manager):
        if CLIENT_PATH not in mockobject.objects:
            manager.AddObject(CLIENT_PATH, CLIENT_IFACE, {
                'Location': dbus.ObjectPath('/'),
                'DistanceThreshold': dbus.UInt32(0),
                'TimeThreshold': dbus.UInt32(0),
                'DesktopId': '',
                'RequestedAccuracyLevel': dbus.UInt32(0),
                'Active': False,
            }, [('Start', '', '', start), ('Stop', '', '', stop)])
        return dbus.ObjectPath(CLIENT_PATH)

    mock.AddMethods(MAIN_IFACE, [('GetClient', '', 'o', get_client), ('CreateClient', '', 'o', get_client)])
