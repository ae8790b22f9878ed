// The payload signatures that cross the boundary, one letter per parameter (f float, b bool,
// i int, s string, g eGameStep, h eSdkHandleCode, c eSdkCBCode; each hub event names its own),
// and the internal call that raises an event of each signature.
using System;
using Platform.And;

namespace Downloader
{
    static class Signatures
    {
        // The raising call for an event of the payload `code`. Each is made in a method of its
        // own, so the runtime prepares only the delegate types a logic uses.
        internal static Delegate Raiser(string code)
        {
            // Plain comparisons: a switch on strings would build a dictionary on first use.
            if (code == "f") return RaiseF();
            if (code == "b") return RaiseB();
            if (code == "s") return RaiseS();
            if (code == "g") return RaiseG();
            if (code == "ss") return RaiseSS();
            if (code == "hs") return RaiseHS();
            if (code == "cs") return RaiseCS();
            if (code == "sss") return RaiseSSS();
            if (code == "sifb") return RaiseSIFB();
            if (code == "ssifb") return RaiseSSIFB();
            return null;  // an event of this payload is refused when it is made
        }

        static Delegate RaiseF() { return new Action<int, float>(Native.Raise_f); }
        static Delegate RaiseB() { return new Action<int, bool>(Native.Raise_b); }
        static Delegate RaiseS() { return new Action<int, string>(Native.Raise_s); }
        static Delegate RaiseG() { return new Action<int, eGameStep>(Native.Raise_g); }
        static Delegate RaiseSS() { return new Action<int, string, string>(Native.Raise_ss); }
        static Delegate RaiseHS() { return new Action<int, eSdkHandleCode, string>(Native.Raise_hs); }
        static Delegate RaiseCS() { return new Action<int, eSdkCBCode, string>(Native.Raise_cs); }
        static Delegate RaiseSSS() { return new Action<int, string, string, string>(Native.Raise_sss); }
        static Delegate RaiseSIFB() { return new Action<int, string, int, float, bool>(Native.Raise_sifb); }
        static Delegate RaiseSSIFB() { return new Action<int, string, string, int, float, bool>(Native.Raise_ssifb); }
    }
}
