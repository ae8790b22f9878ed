// The payload signatures that cross the boundary: the letter code of each parameter type, and
// the internal call that raises an event of each signature.
using System;
using Platform.And;

namespace Downloader
{
    static class Signatures
    {
        internal static string Of(params Type[] types)
        {
            var code = new char[types.Length];
            for (int i = 0; i < types.Length; i++) code[i] = Letter(types[i]);
            return new string(code);
        }

        static char Letter(Type type)
        {
            if (type == typeof(float)) return 'f';
            if (type == typeof(bool)) return 'b';
            if (type == typeof(int)) return 'i';
            if (type == typeof(string)) return 's';
            if (type == typeof(eGameStep)) return 'g';
            if (type == typeof(eSdkHandleCode)) return 'h';
            if (type == typeof(eSdkCBCode)) return 'c';
            throw new NotSupportedException("no event payload of type " + type.FullName + " crosses to the boot layer");
        }

        // The raising call for an Action<int, ...> of the event's payload.
        internal static Delegate Raiser(Type actionType)
        {
            if (actionType == typeof(Action<int, float>)) return new Action<int, float>(Native.Raise_f);
            if (actionType == typeof(Action<int, bool>)) return new Action<int, bool>(Native.Raise_b);
            if (actionType == typeof(Action<int, string>)) return new Action<int, string>(Native.Raise_s);
            if (actionType == typeof(Action<int, eGameStep>)) return new Action<int, eGameStep>(Native.Raise_g);
            if (actionType == typeof(Action<int, string, string>)) return new Action<int, string, string>(Native.Raise_ss);
            if (actionType == typeof(Action<int, eSdkHandleCode, string>)) return new Action<int, eSdkHandleCode, string>(Native.Raise_hs);
            if (actionType == typeof(Action<int, eSdkCBCode, string>)) return new Action<int, eSdkCBCode, string>(Native.Raise_cs);
            if (actionType == typeof(Action<int, string, string, string>)) return new Action<int, string, string, string>(Native.Raise_sss);
            if (actionType == typeof(Action<int, string, int, float, bool>)) return new Action<int, string, int, float, bool>(Native.Raise_sifb);
            if (actionType == typeof(Action<int, string, string, int, float, bool>)) return new Action<int, string, string, int, float, bool>(Native.Raise_ssifb);
            return null;  // an event of this payload is refused when it is made (EventId is -1)
        }
    }
}
