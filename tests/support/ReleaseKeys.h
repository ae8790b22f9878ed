#pragma once
// Fixed test keys for signed releases, made once with openssl (genpkey -algorithm ed25519, and
// pkey -pubout for the public halves); for tests only, never for a real release.
namespace Testing {

inline constexpr const char* KeyAPrivate = R"(-----BEGIN PRIVATE KEY-----
MC4CAQAwBQYDK2VwBCIEIP+3B6VThmIyeaDgKWselTZJBSZJ5JbebmjndRDsUgu8
-----END PRIVATE KEY-----
)";
inline constexpr const char* KeyAPublic = R"(-----BEGIN PUBLIC KEY-----
MCowBQYDK2VwAyEARnvBcMh9C19D+hHScICGU8v4ff1OvIzjRFH1KMqxkQo=
-----END PUBLIC KEY-----
)";
inline constexpr const char* KeyBPrivate = R"(-----BEGIN PRIVATE KEY-----
MC4CAQAwBQYDK2VwBCIEIAdSpq7Y2H0wXrASyE9Dqyq3LvzGTsYMeDnyE+9cpUup
-----END PRIVATE KEY-----
)";
inline constexpr const char* KeyBPublic = R"(-----BEGIN PUBLIC KEY-----
MCowBQYDK2VwAyEA1IGzoO8kZqS4GMwIRjn3iLvnoikCojwA3nrzdAKqNhE=
-----END PUBLIC KEY-----
)";
// An RSA public key: a well-formed key of another kind.
inline constexpr const char* RsaPublic = R"(-----BEGIN PUBLIC KEY-----
MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDVQbxVzcAwfPvvQ6qlMWospufn
ePw4i0Hsh2nII7dGlfmfR0slU7N5/qP9tuKjOkua6lIdYAjZNCdLezWj0mibCSIb
4tzBTU0sMPk18Ydsmj4nc+i4bhTbafSFQVtafoUOuf39YD3YRDbX3niBA/nehzgs
lAxa444AO62zaUYyHQIDAQAB
-----END PUBLIC KEY-----
)";

}  // namespace Testing
