// Prints the first package of an npm lock file whose "engines" range for node does not admit the
// Node.js running this, and nothing when every one admits it (npm itself only warns on a mismatch).
// Runs on Node.js 12 and later. VERSION (X.Y.Z) stands for the running one's in the tests.
//
//   node scripts/node-engines.js LOCK_FILE [VERSION]
const lock = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
const have = (process.argv[3] || process.versions.node).replace(/^v/, "").split(".").map(Number);
const compare = (a, b) => a[0] - b[0] || a[1] - b[1] || a[2] - b[2];
// One comparator of a range: >=, >, <=, <, =, ^, ~ or none, then X, X.Y or X.Y.Z (x or * for any).
const holds = (comparator) => {
  const m = comparator.match(/^(>=|<=|>|<|=|\^|~)?v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?/);
  if (!m) return comparator === "" || comparator === "*";
  const given = [m[2], m[3], m[4]].filter((part) => part !== undefined && /^\d+$/.test(part)).map(Number);
  const low = given.concat([0, 0, 0]).slice(0, 3);
  const op = m[1] || "";
  const c = compare(have, low);
  if (op === ">=") return c >= 0;
  if (op === ">") return c > 0;
  if (op === "<") return c < 0;
  if (op === "<=") return c <= 0;
  // ^, ~, = and a bare version: at least the version, below the next step of its leading part.
  const step = op === "^" ? Math.max(given.findIndex((part) => part !== 0), 0)
             : op === "~" ? Math.min(given.length - 1, 1) : given.length - 1;
  if (given.length === 0) return true;
  const high = low.slice(0, step + 1).concat([0, 0, 0]).slice(0, 3);
  high[step] += 1;
  return c >= 0 && (given.length === 3 && op === "=" ? c === 0 : compare(have, high) < 0);
};
const admits = (range) => range.split("||").some((alternative) =>
  alternative.replace(/(>=|<=|>|<|=|\^|~)\s+/g, "$1").trim().split(/\s+/).every(holds));
for (const [path, entry] of Object.entries(lock.packages || {})) {
  const range = entry.engines && entry.engines.node;
  if (path && range && !admits(range)) {
    console.log(path.replace(/^.*node_modules\//, "") + " " + entry.version + " asks for node " + range);
    break;
  }
}
