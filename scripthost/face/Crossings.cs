// Factories the host calls to hand C++ payloads to the logic's handlers as the managed types the
// handlers take: byte streams, string maps, arrays of scene objects and of sprites, scenes; and
// the ids of the scene objects that the logic's functions return.
using System.Collections.Generic;
using System.IO;

namespace Engine
{
    static class Crossings
    {
        static MemoryStream Stream(byte[] bytes) { return new MemoryStream(bytes ?? new byte[0], false); }

        static Dictionary<string, string> Map(string[] keys, string[] values)
        {
            var map = new Dictionary<string, string>(keys.Length);
            for (int i = 0; i < keys.Length; i++) map[keys[i]] = values[i];
            return map;
        }

        static GameObject[] Objects(long[] ids)
        {
            var objects = new GameObject[ids.Length];
            for (int i = 0; i < ids.Length; i++) objects[i] = GameObject.Of(ids[i]);
            return objects;
        }

        static GameObject Object(long id) { return GameObject.Of(id); }

        // The id of a scene object a handler returned (0 for null).
        static long ObjectId(GameObject gameObject) { return gameObject == null ? 0 : gameObject.id; }

        static Scene Scene(string name) { return new Scene(name); }

        static Sprite[] Sprites(long[] handles, string[] names)
        {
            var sprites = new Sprite[handles.Length];
            for (int i = 0; i < handles.Length; i++) sprites[i] = ArchiveObject.Make(Sprite.TypeCode, handles[i], names[i]) as Sprite;
            return sprites;
        }
    }
}
