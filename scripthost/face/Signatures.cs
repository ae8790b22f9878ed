// The payload signatures that cross the boundary, one letter per parameter (f float, b bool,
// i int, s string, g eGameStep, h eSdkHandleCode, c eSdkCBCode; each hub event names its own),
// and the delegate of each signature that calls a C++ handler of a hub event.
using System;
using Platform.And;

namespace Downloader
{
    static class Signatures
    {
        // A delegate of the payload `code` calling `native`. Each is made in a method of its own,
        // so the runtime prepares only the delegate types a logic uses.
        internal static Delegate NativeHandler(string code, NativeHandler native)
        {
            // Plain comparisons: a switch on strings would build a dictionary on first use.
            if (code == "") return new Action(native.Call);
            if (code == "f") return F(native);
            if (code == "b") return B(native);
            if (code == "s") return S(native);
            if (code == "g") return G(native);
            if (code == "ss") return SS(native);
            if (code == "hs") return HS(native);
            if (code == "cs") return CS(native);
            if (code == "sss") return SSS(native);
            if (code == "sifb") return SIFB(native);
            if (code == "ssifb") return SSIFB(native);
            throw new InvalidOperationException("the face has no handler of the payload (" + code + ")");
        }

        static Delegate F(NativeHandler n) { return new Action<float>(n.Call_f); }
        static Delegate B(NativeHandler n) { return new Action<bool>(n.Call_b); }
        static Delegate S(NativeHandler n) { return new Action<string>(n.Call_s); }
        static Delegate G(NativeHandler n) { return new Action<eGameStep>(n.Call_g); }
        static Delegate SS(NativeHandler n) { return new Action<string, string>(n.Call_ss); }
        static Delegate HS(NativeHandler n) { return new Action<eSdkHandleCode, string>(n.Call_hs); }
        static Delegate CS(NativeHandler n) { return new Action<eSdkCBCode, string>(n.Call_cs); }
        static Delegate SSS(NativeHandler n) { return new Action<string, string, string>(n.Call_sss); }
        static Delegate SIFB(NativeHandler n) { return new Action<string, int, float, bool>(n.Call_sifb); }
        static Delegate SSIFB(NativeHandler n) { return new Action<string, string, int, float, bool>(n.Call_ssifb); }
    }
}
