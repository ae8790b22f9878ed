// The storage behind a record class of the face: either one of the boot layer's own records,
// read and written in place through the host at every access (so the boot layer sees what the
// logic writes, and every reader sees the same values), or, for a record the logic makes itself
// (with `new` or from JSON), values of its own. A field is named as the C++ record's field.
using System.Collections.Generic;

namespace Downloader
{
    sealed class RecordFields
    {
        readonly bool boots;
        readonly RecordKind kind;
        readonly Dictionary<string, string> own;

        RecordFields(bool boots, RecordKind kind)
        {
            this.boots = boots;
            this.kind = kind;
            if (!boots) own = new Dictionary<string, string>(System.StringComparer.Ordinal);
        }

        // Values of the record's own.
        internal static RecordFields Own() { return new RecordFields(false, default(RecordKind)); }

        // The boot layer's record `kind`.
        internal static RecordFields Boot(RecordKind kind) { return new RecordFields(true, kind); }

        internal string Get(string field)
        {
            if (boots) return Native.RecordGet(kind, field);
            string value;
            return own.TryGetValue(field, out value) ? value : null;
        }

        // A size field as it crosses: its decimal text, null for none.
        internal static ulong? Size(string text)
        {
            if (text == null) return null;
            return ulong.Parse(text, System.Globalization.NumberStyles.None,
                               System.Globalization.CultureInfo.InvariantCulture);
        }

        internal static string SizeText(ulong? value)
        {
            return value.HasValue
                ? value.Value.ToString(System.Globalization.CultureInfo.InvariantCulture)
                : null;
        }

        internal void Set(string field, string value)
        {
            if (boots) Native.RecordSet(kind, field, value);
            else own[field] = value;
        }
    }
}
