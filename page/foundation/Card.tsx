// The sections of every view: a card whose heading names it (aria-labelledby by construction), the
// same card around a long table, and what a section shows in place of data whose load failed.
import type { ComponentChildren } from "preact"
import { useId } from "preact/hooks"
import { FilteredTable, type FilteredTableProps } from "./table/filter"

export interface CardProps {
  title: ComponentChildren
  // The line under the heading: a text becomes the card's note line; anything else is placed as it is.
  note?: ComponentChildren
  // The small line above the heading ("Account", "Updater").
  eyebrow?: string
  // Beside the heading, at the right: badges, a "New" button, a picker.
  aside?: ComponentChildren
  // The class of the row that holds the heading and `aside`.
  headerClass?: string
  // "h4" for a card inside another card; "h2" for a view's hero card.
  level?: "h2" | "h3" | "h4"
  // The card's box; the outer card's look by default.
  class?: string
  children?: ComponentChildren
}

//   <Card title="Current flags" aside={<button …>New flag</button>}>…</Card>
export function Card({
  title,
  note,
  eyebrow,
  aside,
  headerClass = "section-header",
  level = "h3",
  class: box = "surface-card section-card stack gap-md",
  children,
}: CardProps) {
  const id = useId()
  const Heading = level
  const heading = <Heading id={id}>{title}</Heading>
  const titled =
    note === undefined && eyebrow === undefined ? (
      heading
    ) : (
      <div class="compact-header">
        {eyebrow !== undefined && <p class="eyebrow">{eyebrow}</p>}
        {heading}
        {typeof note === "string" ? <p class="inline-note">{note}</p> : note}
      </div>
    )
  return (
    <section class={box} aria-labelledby={id}>
      {aside === undefined ? (
        titled
      ) : (
        <div class={headerClass}>
          {titled}
          {aside}
        </div>
      )}
      {children}
    </section>
  )
}

export type TableCardProps<Row> = Omit<CardProps, "children" | "title"> & { title: string } & Omit<FilteredTableProps<Row>, "label" | "class"> & {
  // The table's class ("table-wrap" box); the card's own class is `class`.
  tableClass?: string
  // Before the table (a line of counts).
  before?: ComponentChildren
}

// A card whose content is one long table, the table named by the card's title.
export function TableCard<Row>({ title, note, aside, level, class: box, tableClass, before, ...table }: TableCardProps<Row>) {
  return (
    <Card title={title} note={note} aside={aside} level={level} class={box}>
      {before}
      <FilteredTable label={title} {...table} class={tableClass} />
    </Card>
  )
}

// In place of data whose load failed: the failure and a way to load again.
export function LoadFailed({ failure, onRetry }: { failure: string; onRetry: () => void }) {
  return (
    <div class="button-row">
      <p class="empty-note">{failure}</p>
      <button type="button" class="secondary-button slim" onClick={onRetry}>
        Try again
      </button>
    </div>
  )
}
