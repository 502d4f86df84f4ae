// Regenerates expected.json from corpus.json with Node's built-in WHATWG URL.
// Usage: node gen_expected.mjs [corpus.json] [expected.json]
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const corpusPath = process.argv[2] ?? join(here, "corpus.json");
const outPath = process.argv[3] ?? join(here, "expected.json");
const inputs = JSON.parse(readFileSync(corpusPath, "utf8"));

const rows = inputs.map((input) => {
  let u;
  try {
    u = new URL(input);
  } catch {
    return { input, ok: false };
  }
  const scheme = u.protocol.slice(0, -1);
  if (scheme !== "http" && scheme !== "https") return { input, ok: true, scheme };
  return {
    input,
    ok: true,
    scheme,
    href: u.href,
    origin: u.origin,
    username: u.username,
    password: u.password,
    hostname: u.hostname,
    port: u.port,
    pathname: u.pathname,
    has_query: u.href.slice(0, u.href.length - u.hash.length).includes("?"),
    has_fragment: u.href.includes("#"),
  };
});
writeFileSync(outPath, JSON.stringify(rows, null, 2) + "\n");
